// Guest functions in fast instruction memory that other code calls by
// name but whose bodies are not written yet (see guest/main/externs.cpp).
#include "guest.h"

