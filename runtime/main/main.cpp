// Program entry. The full command line and boot arrive with the frontend;
// until then the program only sets up diagnostics and says what it lacks.
#include "runtime.h"

int main(int argc, char **argv) {
    console_setup(argc, argv);
    function_table_use(&guest_function_table);
    log_printf("%s: this build cannot boot a cartridge image yet (%u translated functions)\n",
               game_title(), function_table->record_count);
    return 1;
}
