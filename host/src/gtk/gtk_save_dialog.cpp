/*
 * Implements the downloads' save dialog on GTK. `ask` is called on a download's worker thread: it
 * posts `show` to the main thread and then blocks on a promise. The dialog's response handler
 * fulfils that promise. A heap-allocated Pending carries the promise from `ask` through `show` to
 * `answerFromResponse`, which takes ownership and deletes it after setting the value. The answer
 * is a chosen local path, a location without a local path, a cancellation or a failure; a call
 * made on the main thread fails at once, because waiting there would block the loop that must show
 * the dialog.
 */
#include "gtk/gtk_save_dialog.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "gtk/main_thread.h"

namespace nivra::gtk {
namespace {

using Answer = SaveDialog::Answer;

// Holds the promise while the dialog is open; `ask` allocates it and from then on the response
// handler owns it.
struct Pending {
  std::promise<Answer> promise;
};

// Any response other than accept, including closing the dialog, becomes Cancelled. The unique_ptr
// deletes the Pending on every branch, and set_value comes last, after the dialog is destroyed and
// released, so the waiting worker resumes only once the dialog is gone.
void answerFromResponse(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  Answer answer;
  if (response == GTK_RESPONSE_ACCEPT) {
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    gchar* path = file ? g_file_get_path(file) : nullptr;
    if (path) {
      answer.kind = Answer::Kind::Path;
      answer.path = path;
    } else {
      answer.kind = Answer::Kind::NotAPath;  // a location without a local path (a remote share, …)
    }
    g_free(path);
    if (file) g_object_unref(file);
  } else {
    answer.kind = Answer::Kind::Cancelled;
  }
  gtk_native_dialog_destroy(dialog);
  g_object_unref(dialog);
  pending->promise.set_value(std::move(answer));
}

// The user's pictures or videos folder, when the system names one that exists.
GFile* initialFolder(const std::vector<std::string>& extensions) {
  // Only the first extension decides: ["webm", "png"] picks the videos folder, while ["png",
  // "mp4"] or an empty list picks the pictures folder.
  const bool video = !extensions.empty() && (extensions.front() == "mp4" || extensions.front() == "webm");
  const char* folder = g_get_user_special_dir(video ? G_USER_DIRECTORY_VIDEOS : G_USER_DIRECTORY_PICTURES);
  // An unnamed or missing folder returns null, which leaves the chooser's own starting folder in
  // place.
  if (!folder || !g_file_test(folder, G_FILE_TEST_IS_DIR)) return nullptr;
  return g_file_new_for_path(folder);
}

// Runs on the main thread. `parent` is null when no window has the request's label, and the dialog
// is then not modal.
void show(const SaveDialog::Request& request, GtkWindow* parent, Pending* pending) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(request.title.c_str(), parent,
                                                              GTK_FILE_CHOOSER_ACTION_SAVE, "保存(_S)", "取消(_C)");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), parent != nullptr);
  GtkFileChooser* fileChooser = GTK_FILE_CHOOSER(chooser);
  if (GFile* folder = initialFolder(request.extensions)) {
    gtk_file_chooser_set_current_folder(fileChooser, folder, nullptr);
    g_object_unref(folder);
  }
  gtk_file_chooser_set_current_name(fileChooser, request.suggestedName.c_str());
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, request.filterName.c_str());
  for (const auto& extension : request.extensions) gtk_file_filter_add_suffix(filter, extension.c_str());
  gtk_file_chooser_add_filter(fileChooser, filter);
  g_object_unref(filter);
  // The chooser is not released here: `answerFromResponse` destroys it and drops this reference,
  // which keeps it alive while it is on screen.
  g_signal_connect(chooser, "response", G_CALLBACK(answerFromResponse), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

#ifdef NIVRA_TEST_HOOKS
// Test builds only: every request is announced on standard output, and the file named by
// NIVRA_TEST_SAVE_DIALOG_ANSWER, when it exists and is not empty, answers instead of the user:
// "cancel", "not-a-path", "fail:TEXT" or the path of the chosen file.
std::optional<Answer> testAnswer(const SaveDialog::Request& request) {
  nlohmann::json announcement{{"window", request.windowLabel}, {"title", request.title},
                              {"suggestedName", request.suggestedName}, {"filterName", request.filterName},
                              {"extensions", request.extensions}};
  std::printf("[test-save-dialog] %s\n", announcement.dump().c_str());
  std::fflush(stdout);
  // Each request is printed before the answer file is checked, so the request is announced even
  // when the real dialog is shown.
  const char* file = std::getenv("NIVRA_TEST_SAVE_DIALOG_ANSWER");
  if (!file) return std::nullopt;
  std::ifstream in(file);
  std::string line;
  // A missing, unreadable or empty answer file, or an empty first line, means the real dialog is
  // shown; only the first line is read.
  if (!in || !std::getline(in, line) || line.empty()) return std::nullopt;
  Answer answer;
  if (line == "cancel") {
    answer.kind = Answer::Kind::Cancelled;
  } else if (line == "not-a-path") {
    answer.kind = Answer::Kind::NotAPath;
  } else if (line.rfind("fail:", 0) == 0) {
    answer.kind = Answer::Kind::Failed;
    answer.error = line.substr(5);
  } else {
    answer.kind = Answer::Kind::Path;
    answer.path = line;
  }
  return answer;
}
#endif

}  // namespace

GtkSaveDialog::GtkSaveDialog(std::function<GtkWindow*(const std::string& label)> windowFor)
    : windowFor_(std::move(windowFor)) {}

SaveDialog::Answer GtkSaveDialog::ask(const Request& request) {
#ifdef NIVRA_TEST_HOOKS
  if (auto answer = testAnswer(request)) return *answer;
#endif
  // Waiting here would deadlock, since `show` itself must run on this thread.
  if (onMainThread()) return {Answer::Kind::Failed, {}, "the dialog cannot wait on the window thread"};
  auto* pending = new Pending;
  auto answer = pending->promise.get_future();
  // The request is copied into the task, and the parent window is looked up by label only when the
  // task runs on the main thread.
  postToMainThread([this, request, pending] { show(request, windowFor_(request.windowLabel), pending); });
  try {
    // Blocks until the response handler sets the value; an exception reported by the future
    // becomes a Failed answer carrying its message.
    return answer.get();
  } catch (const std::exception& e) {
    return {Answer::Kind::Failed, {}, e.what()};
  }
}

}  // namespace nivra::gtk
