// The updater: version and release-description reading, the archive's
// bounds and protected names, the signature check, and a whole check,
// download and install against a loopback HTTPS server with a throwaway
// certificate authority, in a temporary program folder.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "dispatch.h"
#include "platform/platform.h"
#include "settings.h"
#include "test_files.h"
#include "updater.h"

namespace {

void put(std::vector<u8> &v, u32 x, int n) {
    for (int i = 0; i < n; i++) v.push_back((u8)(x >> (8 * i)));
}

// A zip of stored entries, written field by field so tests can damage it.
struct ZipFile {
    struct Item {
        std::string name, data;
    };
    std::vector<Item> items;
    std::vector<u8> build() const {
        std::vector<u8> z, dir;
        for (const Item &it : items) {
            const u32 offset = (u32)z.size();
            const u32 crc = crc32_bytes((const u8 *)it.data.data(), it.data.size());
            put(z, 0x04034B50, 4), put(z, 20, 2), put(z, 0, 2), put(z, 0, 2), put(z, 0, 4), put(z, crc, 4);
            put(z, (u32)it.data.size(), 4), put(z, (u32)it.data.size(), 4), put(z, (u32)it.name.size(), 2);
            put(z, 0, 2);
            z.insert(z.end(), it.name.begin(), it.name.end());
            z.insert(z.end(), it.data.begin(), it.data.end());
            put(dir, 0x02014B50, 4), put(dir, 20, 2), put(dir, 20, 2), put(dir, 0, 2), put(dir, 0, 2);
            put(dir, 0, 4), put(dir, crc, 4), put(dir, (u32)it.data.size(), 4), put(dir, (u32)it.data.size(), 4);
            put(dir, (u32)it.name.size(), 2), put(dir, 0, 2), put(dir, 0, 2), put(dir, 0, 2), put(dir, 0, 2);
            put(dir, 0, 4), put(dir, offset, 4);
            dir.insert(dir.end(), it.name.begin(), it.name.end());
        }
        const u32 dir_offset = (u32)z.size();
        z.insert(z.end(), dir.begin(), dir.end());
        put(z, 0x06054B50, 4), put(z, 0, 2), put(z, 0, 2), put(z, (u32)items.size(), 2);
        put(z, (u32)items.size(), 2), put(z, (u32)dir.size(), 4), put(z, dir_offset, 4), put(z, 0, 2);
        return z;
    }
};

class UpdaterFolder : public testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = temp_dir_make("qm_update_") + "/";
        ASSERT_EQ(exe_dir_set(dir.c_str()), 0);
        update_reset();
    }
    void TearDown() override { temp_dir_remove(dir); }
    void write(const std::string &name, const std::string &text) {
        ASSERT_TRUE(file_write(dir + name, text.data(), text.size()));
    }
    bool exists(const std::string &name) { return access((dir + name).c_str(), F_OK) == 0; }
};

TEST(UpdaterVersions, TagsAreComparedPartByPart) {
    struct Case {
        const char *tag;
        int newer;
    } cases[] = {{"v0.9.3", 1}, {"0.9.2", 0}, {"0.9.2.0", 0}, {"0.10", 1}, {"0.9.1", 0},
                 {"release-1.0", 1}, {"v0.9.2.1", 1}, {"99999999999.0", 1}};
    for (const Case &c : cases) EXPECT_EQ(version_newer(c.tag, program_version()), c.newer) << c.tag;
}

TEST(UpdaterJson, StringFieldsWithEscapesAndNonStrings) {
    char out[16];
    const char *json = "{\"n\": 5, \"tag_name\" :\n \"v1.\\\"2\\n\", \"long\": \"abcdefghijklmnopqrstuvwxyz\"}";
    ASSERT_NE(json_string_field(json, "tag_name", out, sizeof out), nullptr);
    EXPECT_STREQ(out, "v1.\"2n");
    EXPECT_EQ(json_string_field(json, "n", out, sizeof out), nullptr);
    EXPECT_EQ(json_string_field(json, "missing", out, sizeof out), nullptr);
    ASSERT_NE(json_string_field(json, "long", out, sizeof out), nullptr);
    EXPECT_STREQ(out, "abcdefghijklmno");  // cut to the buffer
    EXPECT_EQ(json_string_field("{\"a\": \"open", "a", out, sizeof out), nullptr);
}

TEST_F(UpdaterFolder, ArchivesInstallWithoutTheirTopFolderAndNeverTouchProtectedNames) {
    write("settings.ini", "mine");
    write("Quellmere.sav", "my save");
    ZipFile z;
    z.items = {{"qm-native-0.9.3/data/readme.txt", "new"},
               {"qm-native-0.9.3/settings.ini", "theirs"},
               {"qm-native-0.9.3/states/slot-1.qmst", "state"},
               {"qm-native-0.9.3/Quellmere.sav", "their save"},
               {"qm-native-0.9.3/crash-1.txt", "x"},
               {"qm-native-0.9.3/../x.dll", "escape"},
               {"qm-native-0.9.3/lib\\plugin.so", "plugin"}};
    const std::vector<u8> data = z.build();
    ASSERT_EQ(update_unpack_zip(data.data(), data.size()), 1) << update_error();
    EXPECT_EQ(file_text(dir + "data/readme.txt"), "new");
    EXPECT_EQ(file_text(dir + "lib/plugin.so"), "plugin");
    EXPECT_EQ(file_text(dir + "settings.ini"), "mine");
    EXPECT_EQ(file_text(dir + "Quellmere.sav"), "my save");
    EXPECT_FALSE(exists("states"));
    EXPECT_FALSE(exists("crash-1.txt"));
    EXPECT_FALSE(exists("../x.dll"));
    // One top-level file: every path is kept as it is.
    ZipFile flat;
    flat.items = {{"top.txt", "t"}, {"sub/in.txt", "i"}};
    const std::vector<u8> flat_data = flat.build();
    ASSERT_EQ(update_unpack_zip(flat_data.data(), flat_data.size()), 1);
    EXPECT_EQ(file_text(dir + "sub/in.txt"), "i");
}

TEST_F(UpdaterFolder, DamagedArchivesAreRefusedAndChangeNothing) {
    ZipFile z;
    z.items = {{"a.txt", "first"}, {"b.txt", "second"}};
    const std::vector<u8> good = z.build();
    struct Case {
        const char *what;
        std::vector<u8> data;
        const char *error;
    };
    std::vector<Case> cases;
    std::vector<u8> crc = good;
    crc[30 + 5 + 2] ^= 1;  // a byte of b.txt's data ("a.txt" entry is 30 + 5 + 5 bytes long)
    cases.push_back({"CRC mismatch in the second entry", crc, "the zip is damaged"});
    cases.push_back({"shorter than an end record", std::vector<u8>(good.begin(), good.begin() + 10),
                     "the download isn't a zip"});
    std::vector<u8> dir_past = good;
    dir_past[dir_past.size() - 6] = 0xF0;  // the central directory's offset far past the end
    cases.push_back({"directory past the end", dir_past, "the zip is damaged"});
    std::vector<u8> name_past = good;
    const size_t central = good.size() - 22 - (46 + 5) * 2;
    name_past[central + 28] = 0xFF;  // a name length running past the data
    name_past[central + 29] = 0xFF;
    cases.push_back({"name past the end", name_past, "the zip is damaged"});
    std::vector<u8> big = good;
    big[central + 24] = 0xFF;  // the first entry claims a larger unpacked size than it holds
    big[central + 26] = 0x10;
    cases.push_back({"sizes that disagree", big, "couldn't unpack a.txt"});
    for (const Case &c : cases) {
        EXPECT_EQ(update_unpack_zip(c.data.data(), c.data.size()), 0) << c.what;
        EXPECT_STREQ(update_error(), c.error) << c.what;
        EXPECT_FALSE(exists("a.txt")) << c.what;
    }
}

TEST_F(UpdaterFolder, ADeflatedEntryCannotUnpackPastItsStatedSize) {
    // A real deflate stream of 100,000 bytes whose entry claims 1,000: the
    // inflater stops at the stated size instead of filling memory.
    int status = -1;
    command_output("python3 -c \"import zipfile; z = zipfile.ZipFile('" + dir +
                       "big.zip', 'w', zipfile.ZIP_DEFLATED); z.writestr('big.txt', bytes(100000)); z.close()\"",
                   &status);
    if (status != 0) GTEST_SKIP() << "skipped: no python3 to make the archive";
    std::vector<u8> zip = file_bytes(dir + "big.zip");
    ASSERT_GT(zip.size(), 100u);
    remove((dir + "big.zip").c_str());
    ASSERT_EQ(update_unpack_zip(zip.data(), zip.size()), 1) << update_error();  // as made: fine
    EXPECT_EQ(file_bytes(dir + "big.txt").size(), 100000u);
    remove((dir + "big.txt").c_str());
    const size_t central = zip.size() - 22 - (46 + 7);
    ASSERT_EQ(zip[central], 0x50);
    zip[central + 24] = 0xE8;  // 1,000
    zip[central + 25] = 0x03;
    zip[central + 26] = zip[central + 27] = 0;
    EXPECT_EQ(update_unpack_zip(zip.data(), zip.size()), 0);
    EXPECT_STREQ(update_error(), "couldn't unpack big.txt");
    EXPECT_FALSE(exists("big.txt"));
}

TEST(UpdaterSignature, OnlyTheReleaseKeysSignatureIsAccepted) {
    ASSERT_GE(sodium_init(), 0);
    u8 pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES], other_pk[32], other_sk[64];
    crypto_sign_keypair(pk, sk);
    crypto_sign_keypair(other_pk, other_sk);
    const std::string data = "archive bytes";
    u8 sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, (const u8 *)data.data(), data.size(), sk);
    char pk_hex[65], other_hex[65], sig_hex[129];
    sodium_bin2hex(pk_hex, sizeof pk_hex, pk, sizeof pk);
    sodium_bin2hex(other_hex, sizeof other_hex, other_pk, sizeof other_pk);
    sodium_bin2hex(sig_hex, sizeof sig_hex, sig, sizeof sig);
    const u8 *d = (const u8 *)data.data();
    EXPECT_EQ(update_signature_check(d, data.size(), sig, sizeof sig, pk_hex), 1);
    const std::string hex_line = std::string(sig_hex) + "\n";
    EXPECT_EQ(update_signature_check(d, data.size(), (const u8 *)hex_line.data(), hex_line.size(), pk_hex), 1);
    EXPECT_EQ(update_signature_check(d, data.size(), sig, sizeof sig, other_hex), 0);
    EXPECT_NE(std::string(update_error()).find("isn't signed by the project's release key"), std::string::npos);
    EXPECT_EQ(update_signature_check(d, data.size() - 1, sig, sizeof sig, pk_hex), 0);
    EXPECT_EQ(update_signature_check(d, data.size(), sig, 10, pk_hex), 0);
    EXPECT_EQ(update_signature_check(d, data.size(), sig, sizeof sig, "not a key"), 0);
}

TEST(UpdaterHttp, OnlyHttpsAddressesAreFetched) {
    const char *refused[] = {"http://example.invalid/x", "file:///etc/passwd", "ftp://example.invalid/", "https://"};
    for (const char *url : refused) {
        size_t n = 1;
        EXPECT_EQ(http_get(url, &n, 0, 100), nullptr) << url;
        EXPECT_STREQ(update_error(), "bad address") << url;
        EXPECT_EQ(n, 0u);
    }
}

// ---- Against a loopback HTTPS server ----------------------------------------

class UpdaterServer : public UpdaterFolder {
protected:
    std::string root, www;
    int port = 0;
    pid_t server = 0;
    u8 pk[32], sk[64];
    void SetUp() override {
        UpdaterFolder::SetUp();
        root = temp_dir_make("qm_update_srv_") + "/";
        www = root + "www/";
        mkdir(www.c_str(), 0755);
        int status = -1;
        // A throwaway certificate authority and a server certificate for
        // 127.0.0.1 signed by it.
        command_output("cd '" + root +
                           "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
                           "-subj /CN=qm-test-ca 2>/dev/null && openssl req -newkey rsa:2048 -nodes -keyout srv.key "
                           "-out srv.csr -subj /CN=127.0.0.1 2>/dev/null && printf 'subjectAltName=IP:127.0.0.1\\n' "
                           "> ext && openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out "
                           "srv.pem -days 2 -extfile ext 2>/dev/null && echo ok",
                       &status);
        if (status != 0) GTEST_SKIP() << "skipped: openssl could not make certificates";
        FILE *f = fopen((root + "server.py").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs("import http.server, ssl, sys, os\n"
              "os.chdir(sys.argv[1])\n"
              "class H(http.server.SimpleHTTPRequestHandler):\n"
              "    def log_message(self, *a): pass\n"
              "    def do_GET(self):\n"
              "        if self.path == '/redirect':\n"
              "            self.send_response(302)\n"
              "            self.send_header('Location', 'http://127.0.0.1:%d/api.json' % self.server.server_port)\n"
              "            self.end_headers()\n"
              "            return\n"
              "        super().do_GET()\n"
              "s = http.server.HTTPServer(('127.0.0.1', 0), H)\n"
              "c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
              "c.load_cert_chain(sys.argv[2], sys.argv[3])\n"
              "s.socket = c.wrap_socket(s.socket, server_side=True)\n"
              "open(sys.argv[4], 'w').write(str(s.server_port))\n"
              "s.serve_forever()\n",
              f);
        fclose(f);
        server = fork();
        if (server == 0) {
            execlp("python3", "python3", (root + "server.py").c_str(), www.c_str(), (root + "srv.pem").c_str(),
                   (root + "srv.key").c_str(), (root + "port").c_str(), (char *)nullptr);
            _exit(127);
        }
        for (int i = 0; i < 200 && port == 0; i++) {
            usleep(20000);
            port = atoi(file_text(root + "port").c_str());
        }
        if (port == 0) GTEST_SKIP() << "skipped: no python3 HTTPS server";
        setenv("QM_UPDATE_CAFILE", (root + "ca.pem").c_str(), 1);
        setenv("QM_UPDATE_API", (base() + "api.json").c_str(), 1);
        control_mode = 0;
        settings_load_file((dir + "settings.ini").c_str());
        ASSERT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk, sk);
        char hex[65];
        sodium_bin2hex(hex, sizeof hex, pk, sizeof pk);
        settings_set("update_public_key", hex);
    }
    void TearDown() override {
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        unsetenv("QM_UPDATE_CAFILE");
        unsetenv("QM_UPDATE_API");
        temp_dir_remove(root);
        UpdaterFolder::TearDown();
    }
    std::string base() { return "https://127.0.0.1:" + std::to_string(port) + "/"; }
    void serve(const std::string &name, const std::vector<u8> &data) {
        ASSERT_TRUE(file_write(www + name, data.data(), data.size()));
    }
    void release(const char *tag, const std::vector<u8> &zip, const u8 *key) {
        const std::string json = std::string("{\"tag_name\": \"") + tag +
                                 "\", \"assets\": [{\"browser_download_url\": \"" + base() +
                                 "q-linux-x64.zip.sha256\"}, {\"browser_download_url\": \"" + base() +
                                 "q-linux-x64.zip\"}]}";
        serve("api.json", std::vector<u8>(json.begin(), json.end()));
        serve("q-linux-x64.zip", zip);
        u8 sig[64];
        crypto_sign_detached(sig, nullptr, zip.data(), zip.size(), key);
        serve("q-linux-x64.zip.sig", std::vector<u8>(sig, sig + 64));
    }
};

TEST_F(UpdaterServer, CheckDownloadAndInstallASignedRelease) {
    write("qm-native.so", "old program");
    chmod((dir + "qm-native.so").c_str(), 0755);
    write("settings.ini", "update_public_key = ignored\n");
    write("notes.old", "the user's own");
    ZipFile z;
    z.items = {{"qm-native-0.9.3/qm-native.so", "new program"}, {"qm-native-0.9.3/settings.ini", "x"}};
    release("v0.9.3", z.build(), sk);
    update_run_now(0);
    EXPECT_EQ(update_state(), (u32)UPDATE_AVAILABLE) << update_error();
    EXPECT_STREQ(update_status_text(), "Install v0.9.3");
    update_run_now(1);
    ASSERT_EQ(update_state(), (u32)UPDATE_INSTALLED) << update_error();
    EXPECT_STREQ(update_status_text(), "v0.9.3 installed: Enter restarts");
    EXPECT_EQ(file_text(dir + "qm-native.so"), "new program");
    EXPECT_EQ(file_text(dir + "qm-native.so.old"), "old program");
    struct stat st;
    ASSERT_EQ(stat((dir + "qm-native.so").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_EQ(file_text(dir + "settings.ini"), "update_public_key = ignored\n");
    // The next start deletes only what the installation renamed.
    control_mode = 1;
    update_start_at_launch();
    control_mode = 0;
    EXPECT_FALSE(exists("qm-native.so.old"));
    EXPECT_EQ(file_text(dir + "notes.old"), "the user's own");
}

TEST_F(UpdaterServer, AnArchiveSignedByAnotherKeyChangesNothing) {
    write("data.txt", "old");
    u8 other_pk[32], other_sk[64];
    crypto_sign_keypair(other_pk, other_sk);
    ZipFile z;
    z.items = {{"data.txt", "new"}};
    release("v1.0", z.build(), other_sk);
    update_run_now(1);
    EXPECT_EQ(update_state(), (u32)UPDATE_FAILED);
    EXPECT_NE(std::string(update_status_text()).find("isn't signed by the project's release key"),
              std::string::npos);
    EXPECT_EQ(file_text(dir + "data.txt"), "old");
    // Without a signature at all: refused as well.
    remove((www + "q-linux-x64.zip.sig").c_str());
    update_run_now(1);
    EXPECT_EQ(update_state(), (u32)UPDATE_FAILED);
    EXPECT_NE(std::string(update_error()).find("no signature"), std::string::npos);
    EXPECT_EQ(file_text(dir + "data.txt"), "old");
}

TEST_F(UpdaterServer, DownloadsAreCutAtTheirLimit) {
    serve("big.bin", std::vector<u8>(100000, 7));
    size_t n = 0;
    u8 *data = http_get((base() + "big.bin").c_str(), &n, 0, 1000);
    EXPECT_EQ(data, nullptr);
    EXPECT_STREQ(update_error(), "the download is too large");
    data = http_get((base() + "big.bin").c_str(), &n, 0, 100000);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(n, 100000u);
    EXPECT_EQ(data[n], 0);  // a 0 byte follows the data
    free(data);
}

TEST_F(UpdaterServer, UpToDateNoDownloadAndRedirectsToPlainHttp) {
    ZipFile z;
    release("v0.9.2", z.build(), sk);
    update_run_now(0);
    EXPECT_EQ(update_state(), (u32)UPDATE_UP_TO_DATE);
    EXPECT_STREQ(update_status_text(), "Up to date (0.9.2)");
    const std::string no_asset = "{\"tag_name\": \"v0.9.3\", \"browser_download_url\": \"" + base() +
                                 "q-linux-x64.zip.sha256\"}";
    serve("api.json", std::vector<u8>(no_asset.begin(), no_asset.end()));
    update_run_now(0);
    EXPECT_STREQ(update_status_text(), "Couldn't: v0.9.3 has no Linux download");
    setenv("QM_UPDATE_API", (base() + "redirect").c_str(), 1);
    update_run_now(0);
    EXPECT_EQ(update_state(), (u32)UPDATE_FAILED);
    EXPECT_STREQ(update_error(), "bad address");
    setenv("QM_UPDATE_API", (base() + "missing.json").c_str(), 1);
    update_run_now(0);
    EXPECT_STREQ(update_error(), "the server answered 404");
    // Without the test authority the server's certificate is refused.
    unsetenv("QM_UPDATE_CAFILE");
    setenv("QM_UPDATE_API", (base() + "api.json").c_str(), 1);
    update_run_now(0);
    EXPECT_EQ(update_state(), (u32)UPDATE_FAILED);
    EXPECT_NE(std::string(update_error()).find("no connection to 127.0.0.1"), std::string::npos);
}

}  // namespace

namespace {

TEST(UpdaterExit, TheProgramEndsWhileACheckWaitsOnASilentServer) {
    // A server that takes the connection and never answers: the check is
    // under way when the program ends, and the exit does not wait for it.
    const std::string dir = temp_dir_make("qm_update_exit_");
    const pid_t server = fork();
    if (server == 0) {
        execlp("python3", "python3", "-c",
               "import socket, sys, time\n"
               "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(4)\n"
               "open(sys.argv[1], 'w').write(str(s.getsockname()[1]))\n"
               "c = s.accept()\n"
               "time.sleep(60)\n",
               (dir + "/port").c_str(), (char *)nullptr);
        _exit(127);
    }
    int port = 0;
    for (int i = 0; i < 200 && port == 0; i++) {
        usleep(20000);
        port = atoi(file_text(dir + "/port").c_str());
    }
    if (port == 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
        GTEST_SKIP() << "skipped: no python3 for the silent server";
    }
    const pid_t child = fork();
    if (child == 0) {
        setenv("QM_UPDATE_API", ("https://127.0.0.1:" + std::to_string(port) + "/api.json").c_str(), 1);
        update_check_start();
        usleep(300000);  // connected, waiting for the TLS answer
        exit(update_state() == UPDATE_CHECKING ? 0 : 3);
    }
    const double start = time(nullptr);
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_LT(time(nullptr) - start, 10);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    temp_dir_remove(dir);
}

}  // namespace
