// The GTK window view in-process, on a real X server (Xvfb, started by the
// test): what screen readers get through ATK, the accessibility toolkit
// that GTK's widgets implement: the button's caption and the texts of the
// label and the status bar, also after a change, each as the name of its
// native widget's accessible object.
#include <atk/atk.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "framework/forms.h"
#include "framework/forms_view.h"
#include "framework/posix/view/window_view.h"
#include "platform/application.h"
#include "tests/support/fixtures/app_harness.h"
#include "tests/support/fixtures/message_pump.h"

// The font cache that fontconfig keeps for the life of the process (GTK
// loads it for the window) is not freed at its end.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// The accessible tree under `object` as "role: name" lines, depth first.
void Collect(AtkObject* object, std::vector<std::string>& found) {
  const char* name = atk_object_get_name(object);
  found.push_back(std::string(atk_role_get_name(atk_object_get_role(object))) + ": " + (name ? name : ""));
  const int count = atk_object_get_n_accessible_children(object);
  for (int i = 0; i < count; ++i) {
    AtkObject* child = atk_object_ref_accessible_child(object, i);
    if (!child) continue;
    Collect(child, found);
    g_object_unref(child);
  }
}

std::vector<std::string> AccessibleTree(const std::string& title) {
  std::vector<std::string> found;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    const char* shown = gtk_window_get_title(window);
    if (shown && title == shown && gtk_widget_get_visible(GTK_WIDGET(window)))
      Collect(gtk_widget_get_accessible(GTK_WIDGET(window)), found);
  }
  g_list_free(windows);
  return found;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& each : lines)
    if (each == line) return true;
  return false;
}

// One X server for the whole test program, as GTK opens its display once;
// why there is none (empty when it is there).
std::string StartDisplay() {
  static std::unique_ptr<apptest::Xvfb> xvfb;
  if (xvfb) return {};
  if (std::string why = apptest::Xvfb::Unavailable(); !why.empty()) return why;
  xvfb = std::make_unique<apptest::Xvfb>();
  setenv("DISPLAY", xvfb->Display().c_str(), 1);
  // The tree is read in-process; GTK's bridge to the desktop's
  // accessibility bus (D-Bus) stays out.
  setenv("NO_AT_BRIDGE", "1", 1);
  return {};
}

TEST(WindowView, ScreenReadersGetTheCaptionAndTheStatusTextFromTheWidgets) {
  if (std::string why = StartDisplay(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  px::posix::WindowViewBackend backend;
  px::SetViewBackend(&backend);
  {
    px::TForm form(nullptr);
    form.SetCaption("Paginex Download");
    form.SetClientWidth(256);
    form.SetClientHeight(159);
    auto* label = new px::TLabel(&form);
    label->SetBounds(64, 32, 122, 13);
    label->SetCaption("Downloading Paginex...");
    auto* status = new px::TStatusBar(&form);
    status->SetBounds(0, 136, 256, 23);
    status->SetSimpleText("Host resolved (ftp.paginex.example)");
    auto* button = new px::TButton(&form);
    button->SetBounds(92, 69, 75, 25);
    button->SetCaption("Cancel");
    button->Cancel = true;
    form.Show();

    std::vector<std::string> tree;
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !(tree = AccessibleTree("Paginex Download")).empty(); }));
    EXPECT_EQ(tree.front(), "frame: Paginex Download");
    EXPECT_TRUE(Contains(tree, "push button: Cancel")) << testing::PrintToString(tree);
    EXPECT_TRUE(Contains(tree, "label: Downloading Paginex...")) << testing::PrintToString(tree);
    EXPECT_TRUE(Contains(tree, "label: Host resolved (ftp.paginex.example)")) << testing::PrintToString(tree);

    // A new status text is what the reader gets next.
    status->SetSimpleText("12288 of 1048576 loaded");
    ASSERT_TRUE(testsupport::PumpUntil([&] {
      return Contains(tree = AccessibleTree("Paginex Download"), "label: 12288 of 1048576 loaded");
    })) << testing::PrintToString(tree);
    EXPECT_FALSE(Contains(tree, "label: Host resolved (ftp.paginex.example)"));
  }
  px::SetViewBackend(nullptr);
}

// The message box's text, the failure message's address included, can be
// selected and copied; OK keeps the focus, so Return still answers it.
TEST(WindowView, MessageBoxTextCanBeSelectedAndCopied) {
  if (std::string why = StartDisplay(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  px::posix::WindowViewBackend backend;
  const std::string address = "http://www.paginex.example/client/newuser/";

  struct Seen {
    std::string address;
    bool found = false;
    bool selectable = false;
    bool okFocused = false;
    std::string copied;
    int ticks = 0;
  } seen{address};
  g_timeout_add(20, [](gpointer data) -> gboolean {
    auto& seen = *static_cast<Seen*>(data);
    // A hang guard: a box that never shows ends the modal loop this way.
    if (++seen.ticks > 3000) {
      px::Application().Terminate();
      return G_SOURCE_REMOVE;
    }
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* box = nullptr;
    for (GList* item = windows; item; item = item->next)
      if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data))) box = GTK_WIDGET(item->data);
    g_list_free(windows);
    if (!box) return G_SOURCE_CONTINUE;
    seen.found = true;
    GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    seen.okFocused = gtk_window_get_focus(GTK_WINDOW(box)) == ok;
    GList* texts = gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))));
    for (GList* item = texts; item; item = item->next) {
      if (!GTK_IS_LABEL(item->data)) continue;
      GtkLabel* label = GTK_LABEL(item->data);
      const std::string text = gtk_label_get_text(label);
      const std::size_t at = text.find(seen.address);
      if (at == std::string::npos) continue;
      seen.selectable = gtk_label_get_selectable(label);
      // Select the address as a mouse would, and copy it as Ctrl+C does.
      gtk_label_select_region(label, static_cast<gint>(g_utf8_pointer_to_offset(text.c_str(), text.c_str() + at)),
                              static_cast<gint>(g_utf8_pointer_to_offset(text.c_str(), text.c_str() + text.size())));
      g_signal_emit_by_name(label, "copy-clipboard");
      gchar* copied = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
      if (copied) seen.copied = copied;
      g_free(copied);
    }
    g_list_free(texts);
    gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    return G_SOURCE_REMOVE;
  }, &seen);
  backend.PresentMessage("ftpPX", "Auto-download failed. Please install Paginex from:\r\r" + address);
  ASSERT_TRUE(seen.found);
  EXPECT_TRUE(seen.selectable);
  EXPECT_TRUE(seen.okFocused);
  EXPECT_EQ(seen.copied, address);
}

}  // namespace
