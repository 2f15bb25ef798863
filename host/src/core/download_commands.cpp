/*
 * Registers the two download commands and runs each admitted request on a blocking worker. A
 * handler admits its arguments at once; a refusal is replied to straight away, otherwise
 * startDownload wraps runDownload in a job that turns exceptions into failures, runs the optional
 * `finally` step and then replies. The image command's `finally` ends the image-download state on
 * every path, even when the job cannot be started; the video command has none.
 */
#include "core/download_commands.h"

#include <exception>
#include <thread>

#include "core/diagnostics.h"
#include "core/video_download.h"

namespace nivra {
namespace {

// With no injected runner, each download gets a detached thread, so nothing waits for it and its
// end is known only through the reply.
void runBlocking(DownloadServices& services, std::function<void()> work) {
  if (services.runBlocking) {
    services.runBlocking(std::move(work));
  } else {
    std::thread(std::move(work)).detach();
  }
}

// Runs the admitted download; `finally` runs before the reply, whatever happened.
void startDownload(DownloadServices& services, const DownloadEventEmitter& emit, const DownloadKind& kind,
                   DownloadRequest request, CommandReply reply, std::function<void()> finally) {
  // The request is moved in and `emit`, `reply` and `finally` are copied, because the job can
  // outlive this call; `services` and `kind` are held by reference.
  auto work = [&services, &kind, emit, request = std::move(request), reply, finally]() {
    CommandOutcome outcome;
    try {
      DownloadEnvironment environment{services.trustedCertificatePem, &services.saveDialog, emit, services.files};
      outcome = runDownload(kind, request, environment);
    } catch (const std::exception& e) {
      processDiagnostics().line(std::string("download failed unexpectedly: ") + e.what());
      outcome = CommandOutcome::failure(kind.messages.saveFailed + e.what());
    }
    // `finally` runs before `reply`, so by the time the UI hears the outcome the image-download
    // state has already been ended.
    if (finally) finally();
    reply(std::move(outcome));
  };
  // Exceptions thrown inside the job are handled there; this catch covers a failure to hand the
  // job to a worker.
  try {
    runBlocking(services, std::move(work));
  } catch (const std::exception& e) {
    if (finally) finally();
    reply(CommandOutcome::failure(std::string(kDownloadSetupFailed) + e.what()));
  }
}

ArgShape downloadArgs(bool withDigest) {
  ArgShape shape{{"url", ArgKind::String}, {"suggestedFilename", ArgKind::String}, {"downloadId", ArgKind::String}};
  if (withDigest) shape.push_back({"expectedSha256", ArgKind::String});
  return shape;
}

}  // namespace

void registerDownloadCommands(CommandTable& table, DownloadServices& services, DownloadEventEmitter emit) {
  table.add({"download_image", downloadArgs(true), std::string(kImageWrongWindow),
             [&services, emit](const CallContext& context, const nlohmann::json& args, CommandReply reply) {
               // Admission runs on the handler's own thread, before any dialog, so a refusal such
               // as a second image download is answered without starting a worker.
               auto admitted = admitImageDownload(context.windowLabel, args, services.contentCdn, services.imageDownloads);
               if (auto* failure = std::get_if<std::string>(&admitted)) return reply(CommandOutcome::failure(*failure));
               startDownload(services, emit, imageDownloadKind(), std::get<DownloadRequest>(std::move(admitted)),
                             std::move(reply), [&services] { services.imageDownloads.end(); });
             }});
  table.add({"download_video", downloadArgs(false), std::nullopt,
             [&services, emit](const CallContext& context, const nlohmann::json& args, CommandReply reply) {
               auto admitted = admitVideoDownload(context.windowLabel, args, services.contentCdn);
               if (auto* failure = std::get_if<std::string>(&admitted)) return reply(CommandOutcome::failure(*failure));
               startDownload(services, emit, videoDownloadKind(), std::get<DownloadRequest>(std::move(admitted)),
                             std::move(reply), nullptr);
             }});
}

}  // namespace nivra
