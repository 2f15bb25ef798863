#pragma once
// The save dialog of the downloads on GTK: a GtkFileChooserNative (the desktop portal's dialog
// where one runs, GTK's own otherwise), shown on the main thread while the download's worker
// waits for the answer.
#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "core/download_save_dialog.h"

namespace nivra::gtk {

class GtkSaveDialog final : public SaveDialog {
 public:
  // `windowFor` gives the UI window with that label (the dialog's parent), on the main thread.
  explicit GtkSaveDialog(std::function<GtkWindow*(const std::string& label)> windowFor);
  Answer ask(const Request& request) override;

 private:
  std::function<GtkWindow*(const std::string& label)> windowFor_;
};

}  // namespace nivra::gtk
