// The executable: ready line, SMS codes and request lines on its console, clean stop on SIGTERM,
// and clear failures at start.
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

namespace nivra::demo::test {

namespace {

// Runs the server with its output captured; stops it with SIGTERM when destroyed.
class ServerProcess {
 public:
  explicit ServerProcess(std::vector<std::string> args) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(err[0]);
      std::vector<char*> argv;
      std::string exe = NIVRA_DEMO_SERVER_EXECUTABLE;
      argv.push_back(exe.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
    fcntl(err_, F_SETFL, O_NONBLOCK);
  }

  ~ServerProcess() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
    close(err_);
  }

  // Reads output until `pattern` matches a stdout line or the time runs out.
  std::optional<std::smatch> wait_for(const std::regex& pattern, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      pump(50);
      std::size_t start = 0, nl;
      while ((nl = stdout_.find('\n', start)) != std::string::npos) {
        auto line = stdout_.substr(start, nl - start);
        start = nl + 1;
        std::smatch m;
        if (std::regex_search(line, m, pattern)) {
          matched_.push_back(line);
          std::smatch copy;
          std::regex_search(matched_.back(), copy, pattern);
          return copy;
        }
      }
      if (exited_) break;
    }
    return std::nullopt;
  }

  // Sends the signal and waits for the exit status (-1 on time-out).
  int terminate(int sig, std::chrono::milliseconds timeout) {
    kill(pid_, sig);
    return wait_exit(timeout);
  }

  int wait_exit(std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      pump(20);
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        pump(0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return -1;
  }

  const std::string& out() const { return stdout_; }
  const std::string& err() const { return stderr_; }

 private:
  void pump(int wait_ms) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    poll(fds, 2, wait_ms);
    char buf[4096];
    ssize_t n;
    while ((n = read(out_, buf, sizeof buf)) > 0) stdout_.append(buf, static_cast<std::size_t>(n));
    while ((n = read(err_, buf, sizeof buf)) > 0) stderr_.append(buf, static_cast<std::size_t>(n));
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  bool exited_ = false;
  std::string stdout_, stderr_;
  std::list<std::string> matched_;
};

std::vector<std::string> base_args(const fs::path& profile) {
  return {"--profile", profile.string(),
          "--content", fixture_content().string(),
          "--cert", test_cert().string(),
          "--key", test_key().string(),
          "--sites", (source_dir() / "sites").string(),
          "--accounts", (source_dir() / "data" / "demo-accounts.json").string(),
          "--admin-port", "0",
          "--sms-interval", "0"};
}

}  // namespace

TEST(Executable, ServesUntilSigtermAndPrintsCodesAndRequests) {
  TempDir dir;
  ServerProcess process(base_args(write_test_profile(dir.path())));
  auto ready = process.wait_for(std::regex(R"(^\[ready\] .*appApi=(http://127\.0\.0\.1:[0-9]+))"), std::chrono::seconds(15));
  ASSERT_TRUE(ready) << process.out() << process.err();
  httplib::Client api((*ready)[1].str());

  auto sent = api.Post("/app/v1/nivra/auth/sms-code", R"({"mobile":"13800000001"})", "application/json");
  ASSERT_TRUE(sent);
  ASSERT_EQ(sent->status, 200);
  auto code = process.wait_for(std::regex(R"(^\[sms\] 13800000001 code ([0-9]{6}))"), std::chrono::seconds(5));
  ASSERT_TRUE(code) << process.out();
  auto login = api.Post("/app/v1/nivra/auth/login", json{{"mobile", "13800000001"}, {"code", (*code)[1].str()}}.dump(),
                        "application/json");
  ASSERT_EQ(login->status, 200);

  EXPECT_EQ(process.terminate(SIGTERM, std::chrono::seconds(10)), 0) << process.err();
  EXPECT_NE(process.err().find("POST /app/v1/nivra/auth/sms-code 200"), std::string::npos) << process.err();
  EXPECT_NE(process.err().find("POST /app/v1/nivra/auth/login 200"), std::string::npos);
  // Neither the code nor the issued tokens appear in the request log.
  EXPECT_EQ(process.err().find((*code)[1].str()), std::string::npos);
  EXPECT_EQ(process.err().find(parse_body(login)["accessToken"].get<std::string>()), std::string::npos);
}

TEST(Executable, FailsClearlyAtStart) {
  TempDir dir;
  auto profile = write_test_profile(dir.path());

  auto missing_cert = base_args(profile);
  missing_cert[5] = (dir.path() / "none.pem").string();
  ServerProcess no_cert(missing_cert);
  EXPECT_EQ(no_cert.wait_exit(std::chrono::seconds(10)), 1);
  EXPECT_NE(no_cert.err().find("make-cert.sh"), std::string::npos) << no_cert.err();

  // A port that is already taken.
  httplib::Server blocker;
  int port = blocker.bind_to_any_port("127.0.0.1");
  std::ofstream(dir.path() / "taken.json")
      << json{{"origins", {{"appApi", "http://127.0.0.1:" + std::to_string(port)}}}}.dump();
  ServerProcess taken(base_args(dir.path() / "taken.json"));
  EXPECT_EQ(taken.wait_exit(std::chrono::seconds(10)), 1);
  EXPECT_NE(taken.err().find("cannot listen on 127.0.0.1:" + std::to_string(port)), std::string::npos) << taken.err();

  ServerProcess bad_flag({"--access-ttl", "soon"});
  EXPECT_EQ(bad_flag.wait_exit(std::chrono::seconds(10)), 2);
}

}  // namespace nivra::demo::test
