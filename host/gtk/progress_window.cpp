// Needs: gtk+-3.0.
#include "host/gtk/progress_window.hpp"

namespace vidloom {
namespace {

// Wide enough for "Downloading Vidloom 1.3.0" and "123.4 MB of 456.7 MB".
constexpr int kWidth = 380;

// The signals' data: owned by the dialog's signal connections, so it lives
// exactly as long as a signal can reach it, whatever destroys the dialog.
struct CancelHandler {
  std::function<void()> cancelled;

  // The core guards what it asked to be called.
  void run() const {
    if (cancelled) cancelled();
  }
};

void delete_handler(gpointer data, GClosure*) {
  delete static_cast<CancelHandler*>(data);
}

GtkLabel* left_aligned_label() {
  GtkWidget* label = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  return GTK_LABEL(label);
}

}  // namespace

ProgressWindow::ProgressWindow(GtkWindow* owner, const std::string& title, const ProgressView& view,
                               std::function<void()> cancelled) {
  m_dialog =
      gtk_dialog_new_with_buttons(title.c_str(), owner, GtkDialogFlags{}, "_Cancel", GTK_RESPONSE_CANCEL, nullptr);
  gtk_window_set_resizable(GTK_WINDOW(m_dialog), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(m_dialog), kWidth, -1);
  gtk_window_set_position(GTK_WINDOW(m_dialog), owner != nullptr ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);

  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(m_dialog));
  gtk_container_set_border_width(GTK_CONTAINER(area), 12);
  gtk_box_set_spacing(GTK_BOX(area), 8);
  m_heading = left_aligned_label();
  m_detail = left_aligned_label();
  m_bar = GTK_PROGRESS_BAR(gtk_progress_bar_new());
  gtk_progress_bar_set_pulse_step(m_bar, 0.05);
  gtk_box_pack_start(GTK_BOX(area), GTK_WIDGET(m_heading), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(area), GTK_WIDGET(m_bar), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(area), GTK_WIDGET(m_detail), FALSE, FALSE, 0);

  // Cancel and Escape come as responses; the close button as a delete event,
  // which must not destroy the dialog: the core takes it down.
  auto* handler = new CancelHandler{std::move(cancelled)};
  g_signal_connect_data(m_dialog, "response",
                        G_CALLBACK(+[](GtkDialog*, gint, gpointer data) { static_cast<CancelHandler*>(data)->run(); }),
                        handler, delete_handler, GConnectFlags{});
  g_signal_connect(m_dialog, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean { return TRUE; }), nullptr);

  show(view);
  gtk_widget_show_all(m_dialog);
}

ProgressWindow::~ProgressWindow() {
  gtk_widget_destroy(m_dialog);
}

void ProgressWindow::show(const ProgressView& view) {
  gtk_label_set_text(m_heading, view.heading.c_str());
  gtk_label_set_text(m_detail, view.detail.c_str());
  if (view.fraction) {
    gtk_progress_bar_set_fraction(m_bar, *view.fraction);
  } else {
    gtk_progress_bar_pulse(m_bar);
  }
}

void ProgressWindow::set_owner(GtkWindow* owner) {
  gtk_window_set_transient_for(GTK_WINDOW(m_dialog), owner);
}

}  // namespace vidloom
