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

TEST(WindowView, ScreenReadersGetTheCaptionAndTheStatusTextFromTheWidgets) {
  if (std::string why = apptest::Xvfb::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  apptest::Xvfb xvfb;
  setenv("DISPLAY", xvfb.Display().c_str(), 1);
  // The tree is read in-process; GTK's bridge to the desktop's
  // accessibility bus (D-Bus) stays out.
  setenv("NO_AT_BRIDGE", "1", 1);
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

}  // namespace
