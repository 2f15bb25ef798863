// nivra-demo-server: the local stand-in for the app API, the content CDN, the video host and the
// outside sites. Run from the repository root:
//   nivra-demo-server --profile config/profiles/demo.json --content build/demo-content
//     --cert build/demo-certs/demo-cert.pem --key build/demo-certs/demo-key.pem
#include "demo_server.h"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <string>

using namespace nivra::demo;

namespace {

void usage(std::ostream& out) {
  out << "Usage: nivra-demo-server [options]\n"
         "  --profile FILE        deployment profile (default config/profiles/demo.json)\n"
         "  --content DIR         generated demo content (default build/demo-content)\n"
         "  --cert FILE           TLS certificate (default build/demo-certs/demo-cert.pem)\n"
         "  --key FILE            TLS private key (default build/demo-certs/demo-key.pem)\n"
         "  --sites DIR           pages of the outside sites (default server/sites)\n"
         "  --accounts FILE       demo accounts (default server/data/demo-accounts.json)\n"
         "  --updates DIR         signed demo releases (default build/demo-updates)\n"
         "  --access-ttl SECONDS  access token lifetime (default 600)\n"
         "  --refresh-ttl SECONDS refresh token lifetime (default 604800)\n"
         "  --sms-interval SECONDS  wait between two codes for one number (default 60)\n"
         "  --sms-ttl SECONDS     SMS code lifetime (default 300)\n"
         "  --sms-lockout SECONDS lock after 5 wrong codes (default 300)\n"
         "  --ticket-ttl SECONDS  private download ticket lifetime (default 60)\n"
         "  --live-ttl SECONDS    factory-live credential lifetime (default 900)\n"
         "  --answer-pace-ms MS   pause between knowledge answer deltas (default 70)\n"
         "  --answer-think-ms MS  pause while an answer is being analysed (default 1800)\n"
         "  --heartbeat-ms MS     comment line after this much stream silence (default 600)\n"
         "  --admin-port PORT     admin controls on 127.0.0.1 (default 4090; 0: any free port)\n"
         "  --admin-token TOKEN   admin bearer token (default: NIVRA_DEMO_ADMIN_TOKEN or random)\n";
}

long number_arg(const std::string& flag, const std::string& value, long min, long max) {
  char* end = nullptr;
  long v = std::strtol(value.c_str(), &end, 10);
  if (value.empty() || *end != '\0' || v < min || v > max) {
    throw std::runtime_error(flag + " expects a whole number from " + std::to_string(min) + " to " + std::to_string(max));
  }
  return v;
}

ServerOptions parse_args(int argc, char** argv) {
  ServerOptions o;
  if (const char* token = std::getenv("NIVRA_DEMO_ADMIN_TOKEN")) o.admin_token = token;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      usage(std::cout);
      std::exit(0);
    }
    if (i + 1 >= argc) throw std::runtime_error("missing value for " + flag);
    std::string v = argv[++i];
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    if (flag == "--profile") o.profile = v;
    else if (flag == "--content") o.content = v;
    else if (flag == "--cert") o.cert = v;
    else if (flag == "--key") o.key = v;
    else if (flag == "--sites") o.sites = v;
    else if (flag == "--accounts") o.accounts = v;
    else if (flag == "--updates") o.updates = v;
    else if (flag == "--access-ttl") o.auth.access_ttl = seconds(number_arg(flag, v, 5, 86400 * 30));
    else if (flag == "--refresh-ttl") o.auth.refresh_ttl = seconds(number_arg(flag, v, 5, 86400 * 365));
    else if (flag == "--sms-interval") o.auth.sms_interval = seconds(number_arg(flag, v, 0, 3600));
    else if (flag == "--sms-ttl") o.auth.sms_ttl = seconds(number_arg(flag, v, 1, 3600));
    else if (flag == "--sms-lockout") o.auth.sms_lockout = seconds(number_arg(flag, v, 1, 86400));
    else if (flag == "--ticket-ttl") o.ticket_ttl = seconds(number_arg(flag, v, 1, 3600));
    else if (flag == "--live-ttl") o.live.session_ttl = seconds(number_arg(flag, v, 60, 86400 * 7));
    else if (flag == "--answer-pace-ms") o.pacing.delta = milliseconds(number_arg(flag, v, 0, 5000));
    else if (flag == "--answer-think-ms") {
      o.pacing.think = milliseconds(number_arg(flag, v, 0, 60000));
      o.pacing.retrieve = std::min(o.pacing.retrieve, o.pacing.think);
    } else if (flag == "--heartbeat-ms") o.pacing.heartbeat = milliseconds(number_arg(flag, v, 0, 60000));
    else if (flag == "--admin-port") o.admin_port = static_cast<int>(number_arg(flag, v, 0, 65535));
    else if (flag == "--admin-token") o.admin_token = v;
    else throw std::runtime_error("unknown option " + flag);
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  ServerOptions options;
  try {
    options = parse_args(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "nivra-demo-server: " << e.what() << "\n";
    usage(std::cerr);
    return 2;
  }

  // SIGINT and SIGTERM are taken by this thread alone (with sigwait); every server thread
  // inherits the blocked mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  DemoServer server(options);
  try {
    server.start();
  } catch (const std::exception& e) {
    std::cerr << "nivra-demo-server: " << e.what() << "\n";
    server.stop();
    return 1;
  }
  if (options.admin_token.empty()) {
    std::cout << "[admin] token " << server.admin_token() << " (send as Authorization: Bearer)" << std::endl;
  } else {
    std::cout << "[admin] token taken from the command line or NIVRA_DEMO_ADMIN_TOKEN" << std::endl;
  }
  std::cout << server.ready_line() << std::endl;

  int received = 0;
  sigwait(&signals, &received);
  std::cerr << "[stop] signal " << received << ", stopping listeners" << std::endl;
  server.stop();
  std::cerr << "[stop] stopped" << std::endl;
  return 0;
}
