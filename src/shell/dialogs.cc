// plugin:dialog|open and plugin:dialog|save: GTK's own file chooser, modal to the window.

#include <filesystem>
#include <string>
#include <vector>

#include "shell/dialog_options.h"
#include "shell/shell.h"

namespace shell {

namespace {

// Holds what the response handler needs, kept on the heap from show until on_response deletes it.
struct DialogRun {
  DialogOptions options;
  std::function<void(Result<commands::Json>)> answer;
  bool save = false;
};

// Makes one GTK filter per page filter, labelled with its name or "Files". An extension of "*"
// matches every file.
void add_filters(GtkFileChooser* chooser, const DialogOptions& options) {
  for (const auto& filter : options.filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    std::string label = filter.name;
    for (const auto& ext : filter.extensions) {
      if (ext == "*") {
        gtk_file_filter_add_pattern(f, "*");
        continue;
      }
      // GTK's patterns match case-sensitively; a "*.[gG][eE][dD]" pattern finds "FAMILY.GED" too.
      std::string pattern = "*.";
      for (char c : ext) {
        // Each letter becomes a class of both its cases: "ged" gives "*.[gG][eE][dD]".
        if (g_ascii_isalpha(c)) {
          pattern += '[';
          pattern += g_ascii_tolower(c);
          pattern += g_ascii_toupper(c);
          pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
          pattern += '[';
          pattern += c;
          pattern += ']';
        } else {
          pattern += c;
        }
      }
      gtk_file_filter_add_pattern(f, pattern.c_str());
    }
    if (label.empty()) label = "Files";
    gtk_file_filter_set_name(f, label.c_str());
    gtk_file_chooser_add_filter(chooser, f);  // takes the floating reference
  }
}

// A directory sets the folder. Otherwise its parent is used when that is a directory, and for save
// the last part is proposed as the name: "/home/u/tree.ged" opens /home/u with "tree.ged" filled
// in.
void apply_default_path(GtkFileChooser* chooser, const DialogOptions& options, bool save) {
  if (options.default_path.empty()) return;
  std::filesystem::path path(options.default_path);
  std::error_code ec;
  // ec takes any error, so a missing or unreadable path counts as not a directory instead of
  // throwing.
  if (std::filesystem::is_directory(path, ec)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  if (path.has_parent_path() && std::filesystem::is_directory(path.parent_path(), ec)) {
    gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  }
  if (save && path.has_filename()) gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* run = static_cast<DialogRun*>(data);
  std::vector<std::string> chosen;
  // Any other response, such as cancel or close, leaves chosen empty, and the answer is then null.
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* it = files; it; it = it->next) {
      // Each name is copied before it is freed, and the list itself is freed afterwards.
      chosen.emplace_back(static_cast<char*>(it->data));
      g_free(it->data);
    }
    g_slist_free(files);
  }
  // Save answers one path or null whatever multiple says.
  if (run->save) {
    run->answer(chosen.empty() ? commands::Json(nullptr) : commands::Json(chosen.front()));
  } else {
    run->answer(open_dialog_answer(run->options, chosen));
  }
  // The run and the dialog are both released here, after the answer, so this handler must not run
  // again for this dialog.
  delete run;
  g_object_unref(dialog);
}

void show(GtkWindow* parent, const commands::Json& args, bool save,
          std::function<void(Result<commands::Json>)> answer) {
  auto options = parse_dialog_options(args);
  // Bad options are answered at once, before any dialog is made.
  if (!options) return answer(fail(options.error()));
  // Save wins over directory, and directory picks folders for open only.
  GtkFileChooserAction action = save                 ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : options->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                     : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = options->title;
  if (title.empty()) title = save ? "Save File" : options->directory ? "Open Folder" : "Open File";
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.c_str(), parent, action, save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Only local files can be chosen, so the names read in on_response are filesystem paths.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // Save asks before overwriting, and multiple applies only to open.
  if (save)
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  else
    gtk_file_chooser_set_select_multiple(chooser, options->multiple);
  add_filters(chooser, *options);
  apply_default_path(chooser, *options, save);
  // Options and answer move onto the heap, and on_response takes ownership of them through the
  // signal's data pointer.
  auto* run = new DialogRun{std::move(*options), std::move(answer), save};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), run);
  // This returns at once, and the answer arrives later through on_response.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

void run_open_dialog(GtkWindow* parent, const commands::Json& args,
                     std::function<void(Result<commands::Json>)> answer) {
  show(parent, args, false, std::move(answer));
}

void run_save_dialog(GtkWindow* parent, const commands::Json& args,
                     std::function<void(Result<commands::Json>)> answer) {
  show(parent, args, true, std::move(answer));
}

}  // namespace shell
