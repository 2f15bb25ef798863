// The updater: minisign signatures made by the `minisign` tool itself, version precedence, the
// rules a release must pass before download, the install with a fault at every step, and the
// whole flow against a local HTTPS feed.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/minisign.h"
#include "core/updater.h"
#include "core/updater_install.h"
#include "core/updater_release.h"
#include "download_test_server.h"

namespace nivra {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::RawConnection;
using testing::RawHttpsServer;
using testing::RawRequest;

const std::string kCertDir = std::string(NIVRA_SOURCE_DIR) + "/build/demo-certs/";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string base64Of(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

std::string gzipOf(std::string_view bytes) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A temporary folder with a key pair made by the minisign tool.
class MinisignTool {
 public:
  MinisignTool() {
    char pattern[] = "/tmp/nivra-minisign-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    run("minisign -G -W -f -p " + q(dir_ / "k.pub") + " -s " + q(dir_ / "k.key"));
  }
  ~MinisignTool() { fs::remove_all(dir_); }

  const fs::path& dir() const { return dir_; }
  std::string publicKeyFile() const { return readFile(dir_ / "k.pub"); }
  std::string publicKeyBase64() const { return base64Of(publicKeyFile()); }

  // Signs `bytes` with the trusted comment; returns the .minisig text.
  std::string sign(std::string_view bytes, const std::string& trusted, bool legacy = false) {
    const fs::path file = dir_ / ("f" + std::to_string(counter_++));
    writeFile(file, bytes);
    run(std::string("minisign -S -W") + (legacy ? " -l" : "") + " -s " + q(dir_ / "k.key") + " -m " + q(file) +
        " -t " + q(trusted));
    return readFile(file.string() + ".minisig");
  }

 private:
  static std::string q(const fs::path& p) { return "'" + p.string() + "'"; }
  static std::string q(const std::string& s) { return "'" + s + "'"; }
  static void run(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
  }
  fs::path dir_;
  int counter_ = 0;
};

MinisignPublicKey keyOf(const std::string& text) {
  std::string error;
  auto key = parseMinisignPublicKey(text, error);
  EXPECT_TRUE(key) << error;
  return key.value_or(MinisignPublicKey{});
}

std::optional<std::string> verifyText(const MinisignPublicKey& key, const std::string& sigText, std::string_view file) {
  std::string error;
  const auto sig = parseMinisignSignature(sigText, error);
  if (!sig) return "unparsable: " + error;
  return verifyMinisignBytes(key, *sig, file);
}

// Replaces the Base64 line `line` (0-based) of a signature file with the same bytes, one flipped.
std::string flipInLine(const std::string& sigText, int line, std::size_t byteIndex) {
  std::vector<std::string> lines;
  std::istringstream in(sigText);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::vector<unsigned char> bytes(lines[line].size());
  std::size_t length = 0;
  sodium_base642bin(bytes.data(), bytes.size(), lines[line].data(), lines[line].size(), nullptr, &length, nullptr,
                    sodium_base64_VARIANT_ORIGINAL);
  bytes[byteIndex] ^= 0x01;
  lines[line] = base64Of(std::string_view(reinterpret_cast<const char*>(bytes.data()), length));
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

class MinisignTest : public ::testing::TestWithParam<bool> {
 protected:
  MinisignTool tool;
};

TEST_P(MinisignTest, VerifiesWhatTheToolSignsAndRefusesEveryChange) {
  const bool legacy = GetParam();
  const std::string file = "the new executable\n" + std::string(100000, 'x');
  const std::string sig = tool.sign(file, "version=1.2.3 target=linux arch=x86_64 size=1", legacy);
  const auto key = keyOf(tool.publicKeyFile());
  std::string error;
  ASSERT_EQ(parseMinisignSignature(sig, error)->prehashed, !legacy);
  EXPECT_EQ(verifyText(key, sig, file), std::nullopt);
  // The Base64 form the builds carry is the same key.
  EXPECT_EQ(verifyText(keyOf(tool.publicKeyBase64()), sig, file), std::nullopt);

  std::string tamperedFile = file;
  tamperedFile[50000] ^= 0x01;
  EXPECT_NE(verifyText(key, sig, tamperedFile), std::nullopt) << "flipped byte in the file";
  EXPECT_NE(verifyText(key, flipInLine(sig, 1, 20), file), std::nullopt) << "flipped byte in the signature";
  EXPECT_NE(verifyText(key, flipInLine(sig, 1, 3), file), std::nullopt) << "flipped byte in the key id";
  EXPECT_NE(verifyText(key, flipInLine(sig, 3, 10), file), std::nullopt) << "flipped byte in the global signature";
  std::string changedComment = sig;
  changedComment.replace(changedComment.find("version=1.2.3"), 13, "version=1.2.4");
  EXPECT_NE(verifyText(key, changedComment, file), std::nullopt) << "changed trusted comment";

  MinisignTool other;
  EXPECT_NE(verifyText(keyOf(other.publicKeyFile()), sig, file), std::nullopt) << "another key";
  // Another key with this key's id still fails on the signature itself.
  auto sameId = keyOf(other.publicKeyFile());
  sameId.keyId = key.keyId;
  EXPECT_NE(verifyText(sameId, sig, file), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Algorithms, MinisignTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Legacy" : "Prehashed"; });

TEST(MinisignParse, RefusesMalformedFiles) {
  std::string error;
  EXPECT_FALSE(parseMinisignPublicKey("not a key", error));
  EXPECT_FALSE(parseMinisignSignature("untrusted comment: x\nAAAA\n", error));
  EXPECT_FALSE(parseMinisignSignature("", error));
}

TEST(SemanticVersion, ComparesByPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      {"1.0.0", "1.0.0", 0},          {"1.0.1", "1.0.0", 1},         {"1.1.0", "1.0.9", 1},
      {"2.0.0", "1.99.99", 1},        {"0.10.0", "0.9.0", 1},        {"1.0.0-alpha", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1}, {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1}, {"1.0.0-rc.1", "1.0.0", -1}, {"1.0.0+build.5", "1.0.0", 0},
      {"10.0.0", "9.0.0", 1},
  };
  for (const auto& c : cases) {
    const auto a = SemanticVersion::parse(c.a), b = SemanticVersion::parse(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    const int got = compareVersions(*a, *b);
    EXPECT_EQ((got > 0) - (got < 0), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(-((got > 0) - (got < 0)), (compareVersions(*b, *a) > 0) - (compareVersions(*b, *a) < 0));
  }
  for (const char* bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "v1.0.0", "1.0.0+", "1..0"}) {
    EXPECT_FALSE(SemanticVersion::parse(bad)) << bad;
  }
}

TEST(UpdateFeed, FillsThePathTemplate) {
  EXPECT_EQ(updateFeedUrl("https://cdn.example", "linux", "x86_64", "0.1.0"),
            "https://cdn.example/nivra/desktop/update/linux/x86_64/0.1.0");
}

class ReleaseRulesTest : public ::testing::Test {
 protected:
  json description(const std::string& feedVersion, const std::string& signedComment, std::uint64_t size = 1000,
                   const std::string& url = "https://cdn.example/nivra/desktop/releases/app.gz") {
    const std::string sig = tool.sign("artifact", signedComment);
    return {{"version", feedVersion}, {"notes", "n"}, {"url", url}, {"size", size}, {"signature", base64Of(sig)}};
  }
  ReleaseRules rules() { return {keyOf(tool.publicKeyFile()), "https://cdn.example", "linux", "x86_64", "1.2.0"}; }
  std::string refusal(const json& d) {
    std::string error;
    const auto release = checkOfferedRelease(d, rules(), error);
    return release ? std::string("accepted") : error;
  }
  MinisignTool tool;
};

TEST_F(ReleaseRulesTest, AcceptsANewerReleaseForThisPlatform) {
  std::string error;
  const auto release =
      checkOfferedRelease(description("1.3.0", "version=1.3.0 target=linux arch=x86_64 size=1000"), rules(), error);
  ASSERT_TRUE(release) << error;
  EXPECT_EQ(release->version, "1.3.0");
  EXPECT_EQ(release->size, 1000u);
}

TEST_F(ReleaseRulesTest, RefusesDowngradesMismatchesAndForeignSignatures) {
  // A correctly signed older or equal release (a downgrade, a replayed feed).
  EXPECT_NE(refusal(description("1.1.9", "version=1.1.9 target=linux arch=x86_64 size=1000")).find("不高于"), std::string::npos);
  EXPECT_NE(refusal(description("1.2.0", "version=1.2.0 target=linux arch=x86_64 size=1000")).find("不高于"), std::string::npos);
  // The feed and the signed data disagree.
  EXPECT_NE(refusal(description("9.0.0", "version=1.1.0 target=linux arch=x86_64 size=1000")).find("不一致"), std::string::npos);
  EXPECT_NE(refusal(description("1.3.0", "version=1.3.0 target=linux arch=x86_64 size=999")).find("不一致"), std::string::npos);
  // Signed for another platform.
  EXPECT_NE(refusal(description("1.3.0", "version=1.3.0 target=windows arch=x86_64 size=1000")).find("不符"), std::string::npos);
  EXPECT_NE(refusal(description("1.3.0", "version=1.3.0 target=linux arch=aarch64 size=1000")).find("不符"), std::string::npos);
  // Signed data that does not bind everything.
  EXPECT_NE(refusal(description("1.3.0", "version=1.3.0 target=linux arch=x86_64")), "accepted");
  EXPECT_NE(refusal(description("1.3.0", "version=1.3.0 version=1.3.0 target=linux arch=x86_64 size=1000")), "accepted");
  // Artifacts only from the CDN's update folder, over https.
  for (const char* url : {"https://evil.example/nivra/desktop/a.gz", "http://cdn.example/nivra/desktop/a.gz",
                          "https://cdn.example/other/a.gz", "https://user@cdn.example/nivra/desktop/a.gz"}) {
    EXPECT_NE(refusal(description("1.3.0", "version=1.3.0 target=linux arch=x86_64 size=1000", 1000, url)), "accepted") << url;
  }
  // Signed with another key.
  MinisignTool other;
  json foreign = description("1.3.0", "version=1.3.0 target=linux arch=x86_64 size=1000");
  foreign["signature"] = base64Of(other.sign("artifact", "version=1.3.0 target=linux arch=x86_64 size=1000"));
  EXPECT_NE(refusal(foreign).find("签名无效"), std::string::npos);
  // A trusted comment changed after signing.
  json changed = description("1.3.0", "version=1.2.9 target=linux arch=x86_64 size=1000");
  std::vector<unsigned char> raw(4096);
  std::size_t length = 0;
  const std::string encoded = changed["signature"];
  sodium_base642bin(raw.data(), raw.size(), encoded.data(), encoded.size(), nullptr, &length, nullptr,
                    sodium_base64_VARIANT_ORIGINAL);
  std::string text(reinterpret_cast<char*>(raw.data()), length);
  text.replace(text.find("version=1.2.9"), 13, "version=1.3.0");
  changed["signature"] = base64Of(text);
  EXPECT_NE(refusal(changed).find("签名无效"), std::string::npos);
}

// Install: a fake program (a shell script) replaced by another.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/nivra-install-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    paths_.executable = (dir_ / "nivra-desktop").string();
    writeFile(paths_.executable, "#!/bin/sh\necho old\n");
    ::chmod(paths_.executable.c_str(), 0755);
    writeFile(dir_ / "artifact.gz", gzipOf("#!/bin/sh\necho new\n"));
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string runProgram() {
    FILE* pipe = ::popen(paths_.executable.c_str(), "r");
    if (!pipe) return "cannot run";
    char buffer[64] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
    ::pclose(pipe);
    return std::string(buffer, n);
  }
  std::vector<std::string> files() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  InstallPaths paths_;
};

TEST_F(InstallTest, ReplacesTheProgramAndKeepsTheOldOneUntilTheNewOneStarts) {
  ASSERT_EQ(installExecutable((dir_ / "artifact.gz").string(), paths_, "1.3.0"), std::nullopt);
  EXPECT_EQ(runProgram(), "new\n");
  EXPECT_EQ(readFile(paths_.previous()), "#!/bin/sh\necho old\n");
  EXPECT_EQ(readFile(paths_.marker()), "1.3.0");
  EXPECT_EQ(fs::status(paths_.executable).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  // A start of another version (say the old file run by hand) leaves everything alone.
  EXPECT_FALSE(finishPendingInstall(paths_, "1.2.0"));
  EXPECT_TRUE(fs::exists(paths_.previous()));
  EXPECT_TRUE(finishPendingInstall(paths_, "1.3.0"));
  EXPECT_EQ(files(), (std::vector<std::string>{"artifact.gz", "nivra-desktop"}));
}

TEST_F(InstallTest, AFaultAtAnyStepLeavesTheOldProgramRunnable) {
  for (auto step : {InstallStep::CreateTemporary, InstallStep::Unpack, InstallStep::SetMode, InstallStep::SyncFile,
                    InstallStep::WriteMarker, InstallStep::KeepPrevious, InstallStep::Replace,
                    InstallStep::SyncDirectory}) {
    InstallOptions options;
    options.injectFault = [step](InstallStep at) { return at == step; };
    const auto error = installExecutable((dir_ / "artifact.gz").string(), paths_, "1.3.0", options);
    ASSERT_TRUE(error) << static_cast<int>(step);
    EXPECT_EQ(error->rfind("无法安装更新：", 0), 0u) << *error;
    EXPECT_EQ(runProgram(), "old\n") << static_cast<int>(step);
    EXPECT_EQ(files(), (std::vector<std::string>{"artifact.gz", "nivra-desktop"})) << static_cast<int>(step);
  }
}

TEST_F(InstallTest, RefusesArtifactsThatAreNotWholeGzipStreams) {
  const std::string whole = gzipOf("#!/bin/sh\necho new\n");
  for (const std::string& bad : {whole.substr(0, whole.size() / 2), whole + "trailing", std::string("plain bytes"),
                                 gzipOf("")}) {
    writeFile(dir_ / "artifact.gz", bad);
    EXPECT_TRUE(installExecutable((dir_ / "artifact.gz").string(), paths_, "1.3.0"));
    EXPECT_EQ(runProgram(), "old\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"artifact.gz", "nivra-desktop"}));
  }
}

// The whole flow against a local HTTPS feed.
class UpdaterFlowTest : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    artifact_ = gzipOf("#!/bin/sh\necho new\n");
    server_.route("/nivra/desktop/update/linux/x86_64/1.2.0", [this](const RawRequest&, RawConnection& c) {
      if (feed_.empty()) return void(c.write(testing::responseHead(204, "")));
      c.write(testing::responseHead(200, "Content-Type: application/json\r\nContent-Length: " +
                                             std::to_string(feed_.size()) + "\r\n") + feed_);
    });
    server_.route("/nivra/desktop/releases/app.gz", [this](const RawRequest&, RawConnection& c) {
      c.write(testing::responseHead(200, "Content-Length: " + std::to_string(served_.size()) + "\r\n") + served_);
    });
  }
  Updater updater() {
    UpdaterConfig config;
    config.publicKey = tool_.publicKeyBase64();
    config.contentCdnOrigin = server_.origin();
    config.currentVersion = "1.2.0";
    config.target = "linux";
    config.arch = "x86_64";
    config.trustedCertificatePem = readFile(kCertDir + "demo-cert.pem");
    config.downloadDirectory = (dir_ / "downloads").string();
    config.install = paths_;
    return Updater(config);
  }
  void offer(const std::string& version, const std::string& signedVersion, bool legacy = false) {
    const std::string comment = "version=" + signedVersion + " target=linux arch=x86_64 size=" + std::to_string(artifact_.size());
    feed_ = json{{"version", version},
                 {"notes", "修复若干问题"},
                 {"url", server_.origin() + "/nivra/desktop/releases/app.gz"},
                 {"size", artifact_.size()},
                 {"signature", base64Of(tool_.sign(artifact_, comment, legacy))}}
                .dump();
    served_ = artifact_;
  }

  MinisignTool tool_;
  RawHttpsServer server_{kCertDir + "demo-cert.pem", kCertDir + "demo-key.pem"};
  std::string artifact_, feed_, served_;
};

TEST_F(UpdaterFlowTest, FindsDownloadsWithProgressAndInstalls) {
  for (bool legacy : {false, true}) {
    writeFile(paths_.executable, "#!/bin/sh\necho old\n");
    offer("1.3.0", "1.3.0", legacy);
    Updater u = updater();
    const auto found = u.check();
    ASSERT_TRUE(found.ok) << found.error;
    EXPECT_EQ(found.value["version"], "1.3.0");
    EXPECT_EQ(found.value["notes"], "修复若干问题");
    std::vector<json> events;
    const auto done = u.downloadAndInstall(found.value["handle"], [&](const json& e) { events.push_back(e); });
    ASSERT_TRUE(done.ok) << done.error;
    EXPECT_EQ(runProgram(), "new\n");
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), (json{{"event", "Started"}, {"contentLength", artifact_.size()}}));
    EXPECT_EQ(events.back(), (json{{"event", "Finished"}}));
    std::uint64_t total = 0;
    for (const auto& e : events) total += e.value("chunkLength", std::uint64_t{0});
    EXPECT_EQ(total, artifact_.size());
    EXPECT_TRUE(fs::is_empty(dir_ / "downloads"));
  }
}

TEST_F(UpdaterFlowTest, NoUpdateAndRefusals) {
  Updater u = updater();
  feed_.clear();
  EXPECT_TRUE(u.check().ok && u.check().value.is_null());
  offer("1.1.0", "1.1.0");
  EXPECT_NE(u.check().error.find("不高于"), std::string::npos);
  offer("1.4.0", "1.3.0");
  EXPECT_NE(u.check().error.find("不一致"), std::string::npos);

  // A tampered artifact is refused after the download and nothing is installed.
  offer("1.3.0", "1.3.0");
  served_[served_.size() / 2] ^= 0x01;
  const auto found = u.check();
  ASSERT_TRUE(found.ok) << found.error;
  const auto done = u.downloadAndInstall(found.value["handle"], nullptr);
  EXPECT_FALSE(done.ok);
  EXPECT_NE(done.error.find("签名无效"), std::string::npos) << done.error;
  EXPECT_EQ(runProgram(), "old\n");
  EXPECT_TRUE(fs::is_empty(dir_ / "downloads"));
  // An artifact longer than signed is cut off.
  served_ = artifact_ + "x";
  EXPECT_FALSE(u.downloadAndInstall(found.value["handle"], nullptr).ok);
  EXPECT_EQ(runProgram(), "old\n");
  // A closed handle is gone.
  u.close(found.value["handle"]);
  EXPECT_FALSE(u.downloadAndInstall(found.value["handle"], nullptr).ok);
}

TEST(UpdaterKey, WithoutAKeyNothingIsOffered) {
  Updater u{UpdaterConfig{}};
  const auto outcome = u.check();
  EXPECT_FALSE(outcome.ok);
  EXPECT_NE(outcome.error.find("公钥"), std::string::npos);
}

}  // namespace
}  // namespace nivra
