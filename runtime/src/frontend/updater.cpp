// The updater. Downloaded code is installed only with a valid signature of
// the project's release key over the whole archive, checked before anything
// is written; every size and offset read from the network or the archive
// is bounded before it is used; files are replaced atomically.
#include "updater.h"
#include <SDL.h>
#include <atomic>
#include <mutex>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <sodium.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include "dispatch.h"
#include "log.h"
#include "platform/platform.h"
#include "settings.h"

#define STBI_ONLY_PNG
#define STBI_NO_STDIO_WARNINGS
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

const char update_asset_suffix[] = "-linux-x64.zip";

namespace {

// The project's release key (its private half is kept by the maintainers,
// never in the repository); the setting update_public_key replaces it.
const char default_public_key[] = "d2f1de0b95c40444cc13c5d36870f71af9aec8eb4862e007ce01838192ae4ff7";
const char default_endpoint[] = "https://api.github.com/repos/qm-native/qm-native/releases/latest";
// Records which files an installation renamed to ".old", so the next start
// deletes those and nothing else of the user's.
const char renamed_list[] = "update-renamed.txt";

// Host-only: the updater's thread and texts, not machine state.
std::atomic<u32> upd_state{UPDATE_IDLE};
std::atomic<u32> upd_progress{0};
char tag[32];
char download_url[512];
char error_text[160];
char status_text[200];
// The texts are written by the update thread and read for the status on
// the main thread, also while a new check runs: one lock keeps every read
// whole.
std::mutex texts_lock;
// The settings the thread uses, copied on the starting thread (the
// settings store belongs to the main thread).
char api_url[512];
char public_key[160];
SDL_Thread *upd_thread;
int install_request;

void set_error(const char *format, ...) QM_PRINTF(1, 2);
void set_error(const char *format, ...) {
    char text[sizeof error_text];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    std::lock_guard<std::mutex> hold(texts_lock);
    memcpy(error_text, text, sizeof text);
}

// Copies the settings the thread reads; called on the main thread.
void settings_copy() {
    const char *env = getenv("QM_UPDATE_API");
    buf_printf(api_url, sizeof api_url, "%s", env && *env ? env : settings_get("update_api", default_endpoint));
    buf_printf(public_key, sizeof public_key, "%s", settings_get("update_public_key", default_public_key));
}

u16 rd16(const u8 *p) { return (u16)(p[0] | p[1] << 8); }
u32 rd32(const u8 *p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }

// ---- HTTPS -------------------------------------------------------------------

struct Download {
    std::vector<u8> data;
    size_t max_size;
    int report_progress;
    int too_large;
};

size_t on_data(char *bytes, size_t size, size_t count, void *user) {
    Download *d = (Download *)user;
    const size_t n = size * count;
    if (n > d->max_size - d->data.size()) {
        d->too_large = 1;
        return 0;  // stops the transfer
    }
    d->data.insert(d->data.end(), (u8 *)bytes, (u8 *)bytes + n);
    return n;
}

// Set when the program ends: a transfer under way stops at its next
// progress call, so the exit waits at most about a second for the thread.
std::atomic<int> upd_abort{0};

int on_progress(void *user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    Download *d = (Download *)user;
    if (upd_abort.load()) return 1;
    if (d->report_progress && total > 0) upd_progress.store((u32)(now * 100 / total));
    return 0;
}

std::string host_of(const char *url) {
    const char *p = strstr(url, "://");
    p = p ? p + 3 : url;
    size_t n = strcspn(p, "/:?#");
    return std::string(p, n > 255 ? 255 : n);
}

bool starts_https(const char *url) { return strncasecmp(url, "https://", 8) == 0 && url[8]; }

// ---- Versions and the release description --------------------------------

u32 read_number(const char **p) {
    u64 v = 0;
    while (**p >= '0' && **p <= '9') {
        v = v * 10 + (u64)(**p - '0');
        if (v > 0xFFFFFFFFu) v = 0xFFFFFFFFu;
        (*p)++;
    }
    return (u32)v;
}

bool ends_with(const char *s, const char *end) {
    const size_t a = strlen(s), b = strlen(end);
    return a >= b && strcmp(s + a - b, end) == 0;
}

bool ends_with_nocase(const char *s, const char *end) {
    const size_t a = strlen(s), b = strlen(end);
    return a >= b && strcasecmp(s + a - b, end) == 0;
}

// ---- Zip ------------------------------------------------------------------------

struct ZipEntry {
    std::string name;  // with the common folder stripped
    u32 method, crc, packed, size, mode;
    size_t local;      // offset of the local header
    size_t data;       // offset of the packed bytes
};

const char *const protected_names[] = {"settings.ini",  "states/",         "states-2/",       "states-3/",
                                       "textures/",     "screenshots/",    "qm-native.log",   "input-log.txt",
                                       "pointer-log.txt", "perf-log.txt",  "save-log.txt",    renamed_list};

bool skipped_name(const std::string &name) {
    if (name.empty() || name.back() == '/' || name.find("..") != std::string::npos || name[0] == '/') return true;
    for (const char *p : protected_names)
        if (name.compare(0, strlen(p), p) == 0) return true;
    if (name.size() > 4) {
        const std::string end = name.substr(name.size() - 4);
        if (end == ".sav" || end == ".bak" || end == ".osv") return true;
    }
    return name.compare(0, 6, "crash-") == 0;
}

// Reads the central directory into entries, bounded by the data at every
// step. 0 with the error set when the archive is damaged.
int zip_entries(const u8 *data, size_t size, std::vector<ZipEntry> *out) {
    if (size < 22) {
        set_error("the download isn't a zip");
        return 0;
    }
    size_t record = SIZE_MAX;
    for (size_t i = size - 22 + 1; i-- > 0;)
        if (data[i] == 0x50 && data[i + 1] == 0x4B && data[i + 2] == 0x05 && data[i + 3] == 0x06) {
            record = i;
            break;
        }
    if (record == SIZE_MAX) {
        set_error("the download isn't a zip");
        return 0;
    }
    const u32 count = rd16(data + record + 10);
    size_t at = rd32(data + record + 16);
    std::vector<ZipEntry> raw;
    for (u32 i = 0; i < count; i++) {
        if (at > size || size - at < 46 || rd32(data + at) != 0x02014B50) {
            set_error("the zip is damaged");
            return 0;
        }
        const u8 *e = data + at;
        const size_t name_len = rd16(e + 28), extra = rd16(e + 30), comment = rd16(e + 32);
        if (size - at - 46 < name_len + extra + comment) {
            set_error("the zip is damaged");
            return 0;
        }
        ZipEntry r;
        r.name.assign((const char *)e + 46, name_len);
        for (char &c : r.name)
            if (c == '\\') c = '/';
        // A name that is cut or holds a 0 byte would name another file.
        if (name_len > 511 || r.name.find('\0') != std::string::npos) r.name = "..";
        r.method = rd16(e + 10);
        r.crc = rd32(e + 16);
        r.packed = rd32(e + 20);
        r.size = rd32(e + 24);
        r.mode = (e[5] == 3) ? rd32(e + 38) >> 16 : 0;  // made on a Unix system: its permission bits
        r.local = rd32(e + 42);
        raw.push_back(r);
        at += 46 + name_len + extra + comment;
    }
    // A common top folder is left out.
    std::string common;
    if (!raw.empty()) {
        const size_t slash = raw[0].name.find('/');
        if (slash != std::string::npos && slash < 255) common = raw[0].name.substr(0, slash + 1);
        for (const ZipEntry &r : raw)
            if (r.name.compare(0, common.size(), common) != 0) common.clear();
    }
    for (ZipEntry &z : raw) {
        z.name.erase(0, common.size());
        if (skipped_name(z.name)) continue;
        if (z.local > size || size - z.local < 30) continue;
        const u8 *l = data + z.local;
        z.data = z.local + 30 + rd16(l + 26) + rd16(l + 28);
        if (z.data > size || size - z.data < z.packed) {
            set_error("the zip is damaged");
            return 0;
        }
        out->push_back(std::move(z));
    }
    return 1;
}

// The entry's bytes, inflated into a buffer of exactly its stated size so
// that no entry can unpack into more than it claims. 0 with the error set.
int zip_inflate(const u8 *data, const ZipEntry &z, std::vector<u8> *out) {
    if (z.size > UPDATE_ENTRY_MAX) {
        set_error("couldn't unpack %s (too large)", z.name.c_str());
        return 0;
    }
    out->assign(z.size + 1, 0);  // one more byte shows a stream longer than stated
    if (z.method == 0) {
        if (z.packed != z.size) {
            set_error("couldn't unpack %s", z.name.c_str());
            return 0;
        }
        memcpy(out->data(), data + z.data, z.size);
    } else if (z.method == 8) {
        if (z.packed > 0x7FFFFFFFu) {
            set_error("couldn't unpack %s", z.name.c_str());
            return 0;
        }
        const int n = stbi_zlib_decode_noheader_buffer((char *)out->data(), (int)out->size(),
                                                       (const char *)data + z.data, (int)z.packed);
        if (n < 0 || (u32)n != z.size) {
            set_error("couldn't unpack %s", z.name.c_str());
            return 0;
        }
    } else {
        set_error("couldn't unpack %s", z.name.c_str());
        return 0;
    }
    out->resize(z.size);
    if (crc32_bytes(out->data(), out->size()) != z.crc) {
        set_error("the zip is damaged");
        return 0;
    }
    return 1;
}

bool folders_make(const std::string &path) {
    for (size_t p = path.find('/', 1); p != std::string::npos; p = path.find('/', p + 1)) {
        const std::string dir = path.substr(0, p);
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

bool replaced_by_rename(const std::string &name) {
    static char self[1024];
    if (!self[0] && exe_path(self, sizeof self) != 0) self[0] = 0;
    const char *base = strrchr(self, '/');
    if (base && name == base + 1) return true;
    return ends_with_nocase(name.c_str(), ".exe") || ends_with_nocase(name.c_str(), ".dll") ||
           ends_with_nocase(name.c_str(), ".so");
}

// Writes one file under a temporary name and renames it into place, so a
// target is either the old or the whole new file.
int install_file(const ZipEntry &z, const std::vector<u8> &bytes, FILE *renamed) {
    const std::string target = std::string(exe_dir()) + z.name;
    if (!folders_make(target)) {
        set_error("couldn't write %s", z.name.c_str());
        return 0;
    }
    struct stat st;
    mode_t mode = 0644;
    if (stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;  // an executable stays executable
    else if (z.mode & 0777) mode = z.mode & 0777;
    const std::string temp = target + ".update-tmp";
    FILE *f = fopen(temp.c_str(), "wb");
    bool ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = ok && fflush(f) == 0 && fsync(fileno(f)) == 0;
    if (f && fclose(f) != 0) ok = false;
    ok = ok && chmod(temp.c_str(), mode) == 0;
    if (ok && replaced_by_rename(z.name) && access(target.c_str(), F_OK) == 0) {
        const std::string old = target + ".old";
        remove(old.c_str());
        ok = rename(target.c_str(), old.c_str()) == 0;
        if (ok && renamed) {
            fprintf(renamed, "%s\n", z.name.c_str());
            fflush(renamed);
        }
    }
    ok = ok && rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        remove(temp.c_str());
        set_error("couldn't write %s", z.name.c_str());
        return 0;
    }
    return 1;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Exactly n bytes of hex digits (blanks and line breaks around them are
// allowed); false otherwise.
bool hex_bytes(const char *text, size_t length, u8 *out, size_t n) {
    while (length && strchr(" \t\r\n", text[length - 1])) length--;
    while (length && strchr(" \t\r\n", *text)) text++, length--;
    if (length != 2 * n) return false;
    for (size_t i = 0; i < n; i++) {
        const int hi = hex_value(text[2 * i]), lo = hex_value(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = (u8)(hi << 4 | lo);
    }
    return true;
}

int update_body(void *) {
    u32 r = update_check_latest();
    if (install_request && r == UPDATE_AVAILABLE) {
        upd_progress.store(0);
        upd_state.store(UPDATE_DOWNLOADING, std::memory_order_release);
        size_t size = 0, sig_size = 0;
        char url[sizeof download_url];
        {
            std::lock_guard<std::mutex> hold(texts_lock);
            memcpy(url, download_url, sizeof url);
        }
        u8 *data = http_get(url, &size, 1, UPDATE_DOWNLOAD_MAX);
        r = UPDATE_FAILED;
        if (data) {
            const std::string sig_url = std::string(url) + ".sig";
            u8 *sig = http_get(sig_url.c_str(), &sig_size, 0, 4096);
            if (!sig) {
                set_error("the download has no signature, so it wasn't installed");
            } else if (update_signature_check(data, size, sig, sig_size,
                                              public_key) &&
                       update_unpack_zip(data, size)) {
                r = UPDATE_INSTALLED;
            }
            free(sig);
            free(data);
        }
    }
    upd_state.store(r, std::memory_order_release);
    return 0;
}

// A check or an installation is under way.
bool thread_busy() {
    const u32 s = upd_state.load(std::memory_order_acquire);
    return s == UPDATE_CHECKING || s == UPDATE_DOWNLOADING;
}

void update_at_exit() {
    upd_abort.store(1);
    update_wait();
}

// What a run of update_body needs, set on the calling thread while no
// update thread runs.
void run_prepare(int install) {
    update_wait();
    curl_global_init(CURL_GLOBAL_DEFAULT);  // once, on the starting thread: not thread-safe itself
    settings_copy();
    error_text[0] = 0;
    install_request = install;
}

void thread_start(int install) {
    run_prepare(install);
    static int registered;
    if (!registered) registered = !atexit(update_at_exit);
    upd_state.store(install ? UPDATE_DOWNLOADING : UPDATE_CHECKING, std::memory_order_release);
    upd_thread = SDL_CreateThread(update_body, "update", nullptr);
    if (!upd_thread) {
        set_error("couldn't start");
        upd_state.store(UPDATE_FAILED, std::memory_order_release);
    }
}

}  // namespace

const char *program_version() { return "0.9.2"; }

u8 *http_get(const char *url, size_t *size_out, int report_progress, size_t max_size) {
    *size_out = 0;
    if (!starts_https(url)) {
        set_error("bad address");
        return nullptr;
    }
    CURL *curl = curl_easy_init();
    if (!curl) {
        set_error("no connection to %s (no HTTP client)", host_of(url).c_str());
        return nullptr;
    }
    Download d;
    d.max_size = max_size;
    d.report_progress = report_progress;
    d.too_large = 0;
    curl_slist *headers = curl_slist_append(nullptr, "Accept: application/vnd.github+json, application/octet-stream");
    curl_easy_setopt(curl, CURLOPT_URL, url);
    // HTTPS only, also for every redirect; the server's certificate and
    // name are always checked.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const char *ca = getenv("QM_UPDATE_CAFILE")) curl_easy_setopt(curl, CURLOPT_CAINFO, ca);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "qm-native-updater");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t)max_size);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &d);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &d);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A stalled server ends the attempt instead of holding the thread.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 16L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (d.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
        set_error("the download is too large");
        return nullptr;
    }
    if (rc == CURLE_ABORTED_BY_CALLBACK) {
        set_error("the program is ending");
        return nullptr;
    }
    if (rc == CURLE_UNSUPPORTED_PROTOCOL) {
        set_error("bad address");
        return nullptr;
    }
    if (rc != CURLE_OK) {
        set_error("no connection to %s (%s)", host_of(url).c_str(), curl_easy_strerror(rc));
        return nullptr;
    }
    if (status != 200) {
        set_error("the server answered %ld", status);
        return nullptr;
    }
    if (d.data.empty()) {
        set_error("the server sent nothing");
        return nullptr;
    }
    u8 *out = (u8 *)malloc(d.data.size() + 1);
    if (!out) {
        set_error("out of memory");
        return nullptr;
    }
    memcpy(out, d.data.data(), d.data.size());
    out[d.data.size()] = 0;
    *size_out = d.data.size();
    return out;
}

const char *json_string_field(const char *text, const char *name, char *out, size_t out_size) {
    if (!out_size) return nullptr;
    const std::string key = std::string("\"") + name + "\"";
    const char *p = strstr(text, key.c_str());
    if (!p) return nullptr;
    p = strchr(p + key.size(), ':');
    if (!p) return nullptr;
    p++;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
    if (*p != '"') return nullptr;
    p++;
    size_t n = 0;
    while (*p && *p != '"') {
        if (*p == '\\' && p[1]) p++;
        if (n + 1 < out_size) out[n++] = *p;
        p++;
    }
    out[n] = 0;
    return *p == '"' ? p : nullptr;
}

int version_newer(const char *tag, const char *own) {
    const char *t = tag;
    while (*t && (*t < '0' || *t > '9')) t++;
    const char *o = own;
    for (int i = 0; i < 4; i++) {
        const u32 a = read_number(&t), b = read_number(&o);
        if (a != b) return b < a;
        if (*t == '.') t++;
        if (*o == '.') o++;
    }
    return 0;
}

u32 update_check_latest() {
    if (!api_url[0]) settings_copy();
    size_t size = 0;
    u8 *json = http_get(api_url, &size, 0, UPDATE_JSON_MAX);
    if (!json) return UPDATE_FAILED;
    char new_tag[sizeof tag] = "", url[sizeof download_url] = "";
    json_string_field((const char *)json, "tag_name", new_tag, sizeof new_tag);
    const char *key = "\"browser_download_url\"";
    for (const char *p = strstr((const char *)json, key); p; p = strstr(p + 1, key)) {
        char value[512];
        if (!json_string_field(p, "browser_download_url", value, sizeof value)) continue;
        if (strlen(value) > 16 && ends_with(value, update_asset_suffix)) {
            memcpy(url, value, strlen(value) + 1);
            break;
        }
    }
    free(json);
    {
        std::lock_guard<std::mutex> hold(texts_lock);
        memcpy(tag, new_tag, sizeof tag);
        memcpy(download_url, url, sizeof download_url);
    }
    if (!new_tag[0]) {
        set_error("no release found");
        return UPDATE_FAILED;
    }
    if (!version_newer(new_tag, program_version())) return UPDATE_UP_TO_DATE;
    if (url[0]) return UPDATE_AVAILABLE;
    set_error("%s has no Linux download", new_tag);
    return UPDATE_FAILED;
}

int update_signature_check(const u8 *data, size_t size, const u8 *signature, size_t signature_size,
                           const char *public_key_hex) {
    u8 key[crypto_sign_PUBLICKEYBYTES], sig[crypto_sign_BYTES];
    if (sodium_init() < 0) {
        set_error("the signature can't be checked");
        return 0;
    }
    if (!hex_bytes(public_key_hex, strlen(public_key_hex), key, sizeof key)) {
        set_error("the release key setting isn't a key");
        return 0;
    }
    if (signature_size == sizeof sig) memcpy(sig, signature, sizeof sig);
    else if (!hex_bytes((const char *)signature, signature_size, sig, sizeof sig)) {
        set_error("the download's signature is damaged, so it wasn't installed");
        return 0;
    }
    if (crypto_sign_verify_detached(sig, data, size, key) != 0) {
        set_error("the download isn't signed by the project's release key, so it wasn't installed");
        return 0;
    }
    return 1;
}

int update_unpack_zip(const u8 *data, size_t size) {
    std::vector<ZipEntry> entries;
    if (!zip_entries(data, size, &entries)) return 0;
    // Every entry is unpacked and checked before the first file is
    // written, so a damaged archive leaves the folder as it was.
    std::vector<u8> bytes;
    size_t total = 0;
    for (const ZipEntry &z : entries) {
        if (!zip_inflate(data, z, &bytes)) return 0;
        total += z.size;
        if (total > UPDATE_UNPACKED_MAX) {
            set_error("the zip unpacks to too much");
            return 0;
        }
    }
    const std::string list = std::string(exe_dir()) + renamed_list;
    FILE *renamed = fopen(list.c_str(), "a");
    int ok = 1;
    for (const ZipEntry &z : entries)
        if (!zip_inflate(data, z, &bytes) || !install_file(z, bytes, renamed)) {
            ok = 0;
            break;
        }
    if (renamed) fclose(renamed);
    return ok;
}

void update_start_at_launch() {
    // Only the files an installation renamed are deleted; the list names
    // them relative to the program's folder.
    const std::string list = std::string(exe_dir()) + renamed_list;
    if (FILE *f = fopen(list.c_str(), "r")) {
        char line[600];
        while (fgets(line, sizeof line, f)) {
            line[strcspn(line, "\r\n")] = 0;
            if (!line[0] || line[0] == '/' || strstr(line, "..")) continue;
            remove((std::string(exe_dir()) + line + ".old").c_str());
        }
        fclose(f);
        remove(list.c_str());
    }
    if (control_mode) return;
    if (settings_get_int("check_for_updates", 1) != 0 && !thread_busy()) thread_start(0);
}

void update_check_start() {
    if (!thread_busy()) thread_start(0);
}

void update_install_start() {
    if (!thread_busy()) thread_start(1);
}

void update_wait() {
    if (upd_thread) SDL_WaitThread(upd_thread, nullptr);
    upd_thread = nullptr;
}

u32 update_state() { return upd_state.load(std::memory_order_acquire); }

const char *update_new_version() { return update_state() == UPDATE_AVAILABLE ? tag : ""; }
const char *update_error() {
    // A copy taken under the lock: the update thread may be writing it.
    static char copy[sizeof error_text];
    std::lock_guard<std::mutex> hold(texts_lock);
    memcpy(copy, error_text, sizeof copy);
    return copy;
}

const char *update_status_text() {
    const u32 state = update_state();
    std::lock_guard<std::mutex> hold(texts_lock);
    switch (state) {
    case UPDATE_CHECKING: buf_printf(status_text, sizeof status_text, "Checking..."); break;
    case UPDATE_UP_TO_DATE: buf_printf(status_text, sizeof status_text, "Up to date (%s)", program_version()); break;
    case UPDATE_AVAILABLE: buf_printf(status_text, sizeof status_text, "Install %s", tag); break;
    case UPDATE_DOWNLOADING:
        buf_printf(status_text, sizeof status_text, "Downloading %s... %u%%", tag, upd_progress.load());
        break;
    case UPDATE_INSTALLED: buf_printf(status_text, sizeof status_text, "%s installed: Enter restarts", tag); break;
    case UPDATE_FAILED: buf_printf(status_text, sizeof status_text, "Couldn't: %s", error_text); break;
    default: buf_printf(status_text, sizeof status_text, "Check now"); break;
    }
    return status_text;
}

void update_run_now(int install) {
    run_prepare(install);
    update_body(nullptr);
}

void update_reset() {
    update_wait();
    upd_state.store(UPDATE_IDLE);
    upd_progress.store(0);
    tag[0] = download_url[0] = error_text[0] = 0;
}
