#pragma once
// Registers `download_image` and `download_video`. Admission runs at once in the bridge's
// handler (so a second image request is refused even while the first one's dialog is open);
// the dialog, transfer and file work run on a blocking worker of their own.
#include <functional>
#include <string>

#include "core/command_table.h"
#include "core/download_files.h"
#include "core/download_progress.h"
#include "core/download_save_dialog.h"
#include "core/image_download.h"

namespace nivra {

struct DownloadServices {
  ImageDownloadState& imageDownloads;
  SaveDialog& saveDialog;
  std::string contentCdn;             // the configured content CDN origin
  std::string trustedCertificatePem;  // empty: the system's certificate store
  DownloadFileSystem* files = &realDownloadFileSystem();
  // Runs a download's blocking work. Empty: a thread of its own per download, so long
  // transfers never hold the task runtime's workers.
  std::function<void(std::function<void()>)> runBlocking;
};

void registerDownloadCommands(CommandTable& table, DownloadServices& services, DownloadEventEmitter emit);

}  // namespace nivra
