#include "platform/linux/gtk_failure_dialog.h"

#include <gtk/gtk.h>

namespace qt::platform {
namespace {

GtkWidget* text_label(const std::string& text, bool selectable) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_selectable(GTK_LABEL(label), selectable);
  return label;
}

class GtkFailureDialog : public FailureDialog {
 public:
  bool show(const FailureNotice& notice) override {
    // The display backend was chosen at the start, before any other thread:
    // choosing it here would write the environment while they read it.
    if (!gtk_init_check(nullptr, nullptr)) return false;
    GtkWidget* dialog = gtk_dialog_new();
    g_object_ref(dialog);  // still ours when the display destroys it first
    GtkWindow* window = GTK_WINDOW(dialog);
    gtk_window_set_title(window, notice.title.c_str());
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_icon_name(window, "dialog-error");
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Quit", GTK_RESPONSE_CLOSE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 16);
    gtk_container_set_border_width(GTK_CONTAINER(row), 16);
    GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG);
    gtk_widget_set_valign(icon, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
    GtkWidget* lines = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    GtkWidget* heading = text_label(notice.title + " could not start.", false);
    PangoAttrList* bold = pango_attr_list_new();
    pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    gtk_label_set_attributes(GTK_LABEL(heading), bold);
    pango_attr_list_unref(bold);
    gtk_box_pack_start(GTK_BOX(lines), heading, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(lines), text_label(notice.text, true), FALSE, FALSE, 0);
    if (notice.path) gtk_box_pack_start(GTK_BOX(lines), text_label("Data file: " + *notice.path, true), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), lines, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row, TRUE, TRUE, 0);

    // Its own loop: the shell's may not run yet, or be the one that called.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    auto quit = +[](GtkWidget*, gpointer l) { g_main_loop_quit(static_cast<GMainLoop*>(l)); };
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, gint, gpointer l) {
                       g_main_loop_quit(static_cast<GMainLoop*>(l));
                     }), loop);
    g_signal_connect(dialog, "destroy", G_CALLBACK(quit), loop);
    dialog_ = dialog;
    gtk_widget_show_all(dialog);
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE));
    gtk_window_present(window);
    g_main_loop_run(loop);
    dialog_ = nullptr;
    g_signal_handlers_disconnect_by_data(dialog, loop);
    gtk_widget_destroy(dialog);
    g_object_unref(dialog);
    g_main_loop_unref(loop);
    // The window goes from the screen before the caller ends the process.
    gdk_display_flush(gdk_display_get_default());
    return true;
  }

  void present() override {
    if (dialog_) gtk_window_present(GTK_WINDOW(dialog_));
  }

 private:
  GtkWidget* dialog_ = nullptr;
};

}  // namespace

std::unique_ptr<FailureDialog> make_gtk_failure_dialog() { return std::make_unique<GtkFailureDialog>(); }

}  // namespace qt::platform
