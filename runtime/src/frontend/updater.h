// The updater: asks the release service for the latest release, compares
// its version with the program's, and on request downloads the release's
// archive, checks its signature and unpacks it over the program's folder.
// The check and the installation run on a thread named "update".
#pragma once
#include <cstddef>
#include "types.h"

enum {
    UPDATE_IDLE = 0,
    UPDATE_CHECKING = 1,
    UPDATE_UP_TO_DATE = 2,
    UPDATE_AVAILABLE = 3,
    UPDATE_DOWNLOADING = 4,
    UPDATE_INSTALLED = 5,
    UPDATE_FAILED = 6,
};

// Bounds on what the network and an archive may hand the program.
constexpr size_t UPDATE_JSON_MAX = 4u << 20;          // the release description
constexpr size_t UPDATE_DOWNLOAD_MAX = 512u << 20;    // the archive
constexpr size_t UPDATE_ENTRY_MAX = 256u << 20;       // one unpacked file
constexpr size_t UPDATE_UNPACKED_MAX = 1024u << 20;   // all unpacked files together

const char *program_version();
// The release archive's name ends with this.
extern const char update_asset_suffix[];

void update_start_at_launch();
void update_check_start();
void update_install_start();
u32 update_state();
const char *update_status_text();
const char *update_new_version();
// Waits for the update thread to end (tests, and before a new start).
void update_wait();

// HTTPS only (redirects too), certificate and host name checked; at most
// max_size bytes. The buffer (with a 0 byte after the data) or none with
// the error text set; the caller frees it.
u8 *http_get(const char *url, size_t *size_out, int report_progress, size_t max_size);
// The string value of a JSON field: the position of its closing quote, or
// none when the field is missing or not a string.
const char *json_string_field(const char *text, const char *name, char *out, size_t out_size);
// 1 when the tag names a newer version than own.
int version_newer(const char *tag, const char *own);
// The check: 2, 3 or 6.
u32 update_check_latest();
// Checks the detached Ed25519 signature (64 bytes, raw or as 128 hex
// digits) of data against the public key in hex. 1 when it is good, else 0
// with the error set.
int update_signature_check(const u8 *data, size_t size, const u8 *signature, size_t signature_size,
                           const char *public_key_hex);
// Unpacks a zip over the program's folder. 1 on success, 0 with the error
// set; a damaged or unfit archive changes nothing.
int update_unpack_zip(const u8 *data, size_t size);
// The reason of the last failure ("" when none).
const char *update_error();
// Runs the thread's body on the calling thread (tests).
void update_run_now(int install);
// Back to idle with no tag, address or error (tests).
void update_reset();
