/*
 * Writes a form's visible state as text lines instead of drawing a window. Each form gets a
 * HeadlessFormView that turns form and control changes into "[view] " trace lines when tracing is
 * on. While the form is shown, it also forwards a status bar's text or a progress move to the
 * backend. The backend writes everything through its TStatusLines, which calls back Write,
 * Terminal and FlushLater; FlushLater arms a single GLib idle source that flushes held lines when
 * the loop is idle. Showing a form activates it, and hiding it settles the output and deactivates
 * it.
 */
#include "framework/posix/headless_view.h"

#include <glib.h>

#include "platform/application.h"

namespace px::posix {

namespace {

// The fallback "?" covers a value outside the listed cases.
const char* ChangeName(TChange what) {
  switch (what) {
    case TChange::Caption: return "caption";
    case TChange::Bounds: return "bounds";
    case TChange::Visible: return "visible";
    case TChange::Enabled: return "enabled";
    case TChange::Range: return "range";
    case TChange::Position: return "position";
  }
  return "?";
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The value that changed, as a trace shows it.
std::string ControlValue(const TControl& control, TChange what) {
  // Bounds, Visible and Enabled are shown the same way for every kind: a control at 8,16 sized
  // 75x25 gives "8,16,75,25". Any other change shows the control's own text.
  switch (what) {
    case TChange::Bounds:
      return std::to_string(control.Left()) + "," + std::to_string(control.Top()) + "," + std::to_string(control.Width()) +
             "," + std::to_string(control.Height());
    case TChange::Visible: return control.Visible() ? "true" : "false";
    case TChange::Enabled: return control.Enabled() ? "true" : "false";
    default: break;
  }
  switch (control.Kind()) {
    case TControl::TKind::Label: return Quoted(static_cast<const TLabel&>(control).Caption());
    case TControl::TKind::Button: return Quoted(static_cast<const TButton&>(control).Caption());
    case TControl::TKind::StatusBar: return Quoted(static_cast<const TStatusBar&>(control).SimpleText());
    case TControl::TKind::ProgressBar: {
      const auto& bar = static_cast<const TProgressBar&>(control);
      // A Range change shows "min..max", for example "0..100"; any other change shows the position
      // alone.
      if (what == TChange::Range) return std::to_string(bar.Min()) + ".." + std::to_string(bar.Max());
      return std::to_string(bar.Position());
    }
  }
  // A kind not listed gives an empty value, so its trace line ends with the change name and a
  // space.
  return {};
}

class HeadlessFormView final : public TFormView {
 public:
  HeadlessFormView(HeadlessViewBackend& backend, TForm& form) : backend_(backend), form_(form) {}
  // A run that ends at once (Cancel) still ends its last line.
  ~HeadlessFormView() override { backend_.Settle(); }

  bool UserPresent() const override { return false; }

  void ControlAdded(TControl&) override {}
  void ControlRemoved(TControl&) override {}

  // The trace is written first, whether or not anything else is written. For example, a control
  // named StatusBar1 whose caption changes to Ready gives "StatusBar1 caption \"Ready\"".
  void ControlChanged(TControl& control, TChange what) override {
    backend_.Trace(control.Name + " " + ChangeName(what) + " " + ControlValue(control, what));
    if (control.Kind() == TControl::TKind::StatusBar) {
      const auto& bar = static_cast<const TStatusBar&>(control);
      bool shows = form_.Visible() && bar.Visible();
      // A bar that appears shows the last text written while it was hidden.
      if (shows && (what == TChange::Caption || (what == TChange::Visible && !bar.SimpleText().empty())))
        backend_.StatusText(bar.SimpleText());
    } else if (control.Kind() == TControl::TKind::ProgressBar && what == TChange::Position && form_.Visible()) {
      // Only position moves on a shown form reach the backend; range changes are traced and
      // nothing more.
      backend_.ProgressMoved();
    }
  }

  void FormChanged(TChange what) override {
    switch (what) {
      case TChange::Caption: backend_.Trace(form_.Name + " caption " + Quoted(form_.Caption())); break;
      case TChange::Bounds:
        backend_.Trace(form_.Name + " client " + std::to_string(form_.ClientWidth()) + "x" +
                       std::to_string(form_.ClientHeight()));
        break;
      case TChange::Visible:
        backend_.Trace(form_.Name + (form_.Visible() ? " shown" : " hidden"));
        if (form_.Visible()) {
          // Texts set while the form was hidden were never written, so on show each visible status
          // bar with text writes it once.
          for (TControl* control : form_.Controls()) {
            if (control->Kind() != TControl::TKind::StatusBar || !control->Visible()) continue;
            const auto* bar = static_cast<const TStatusBar*>(control);
            if (!bar->SimpleText().empty()) backend_.StatusText(bar->SimpleText());
          }
          // Without a window manager or a window, showing the form makes it
          // the active one.
          form_.Activate();
        } else {
          // Held output is settled before the form deactivates.
          backend_.Settle();
          form_.Deactivate();
        }
        break;
      default: break;
    }
  }

 private:
  HeadlessViewBackend& backend_;
  TForm& form_;
};

}  // namespace

HeadlessViewBackend::HeadlessViewBackend(std::FILE* out, bool terminal, bool trace)
    : out_(out), terminal_(terminal), trace_(trace) {}

// The pending idle source is removed first, so its callback cannot run on a destroyed backend.
HeadlessViewBackend::~HeadlessViewBackend() {
  if (idleSource_) g_source_remove(idleSource_);
  Settle();
}

std::unique_ptr<TFormView> HeadlessViewBackend::CreateView(TForm& form) {
  return std::make_unique<HeadlessFormView>(*this, form);
}

void HeadlessViewBackend::ApplicationMinimized() { Trace("application minimised"); }

void HeadlessViewBackend::PresentMessage(const std::string&, const std::string& text) {
  // A modal box runs a loop of its own that dispatches what waits; once the
  // end of the program has been asked for, the box closes at once.
  Application().ProcessMessages();
  // Once termination has been asked for, the message is dropped without being written.
  if (Application().Terminated()) return;
  lines_.WriteLine(WithLineFeeds(text));
}

void HeadlessViewBackend::Trace(const std::string& line) {
  // With tracing off, trace lines are never handed to the lines at all.
  if (!trace_) return;
  lines_.WriteLine("[view] " + line);
}

void HeadlessViewBackend::FlushLater() {
  // At most one idle source is pending at a time; every request made before the loop goes idle
  // shares the same flush.
  if (idleSource_) return;
  idleSource_ = g_idle_add(
      [](gpointer self) -> gboolean {
        auto* backend = static_cast<HeadlessViewBackend*>(self);
        // The id is cleared before the flush, so a flush that calls FlushLater again arms a new
        // source.
        backend->idleSource_ = 0;
        backend->lines_.Flush();
        return G_SOURCE_REMOVE;
      },
      this);
}

void HeadlessViewBackend::Write(const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), out_);
  // The stream is flushed after each write, so a line reaches a file or pipe at once.
  std::fflush(out_);
}

}  // namespace px::posix
