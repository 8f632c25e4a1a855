/*
 * Writes a form's status and progress lines to a stream through the shared TStatusLinesFormView,
 * which decides what a window would show. When tracing is on, each form or control change is also
 * written first as a "[view] " line. The backend owns the TStatusLines and serves as its sink.
 * Write converts each batch of bytes to the console's encoding, and FlushLater arms a single GLib
 * idle source that flushes held lines once the loop is idle.
 */
#include "framework/posix/stderr_view.h"

#include <glib.h>

#include "platform/application.h"
#include "platform/language.h"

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
  // Bounds, Visible and Enabled are shown the same way for every kind, for example "8,16,75,25".
  // Other changes show the control's text, range ("0..100") or position.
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
      if (what == TChange::Range) return std::to_string(bar.Min()) + ".." + std::to_string(bar.Max());
      return std::to_string(bar.Position());
    }
  }
  // A kind not listed gives an empty value.
  return {};
}

// The lines of the view without a window, with the trace before each change.
class StandardErrorFormView final : public TStatusLinesFormView {
 public:
  StandardErrorFormView(StandardErrorViewBackend& backend, TForm& form)
      : TStatusLinesFormView(backend.Lines(), form), backend_(backend) {}

  // Because the trace comes before the base handling, a change's trace line appears ahead of any
  // status text it causes.
  void ControlChanged(TControl& control, TChange what) override {
    backend_.Trace(control.Name + " " + ChangeName(what) + " " + ControlValue(control, what));
    TStatusLinesFormView::ControlChanged(control, what);
  }

  // A Bounds change traces the client size, for example "Form1 client 300x120". Every change,
  // traced or not, then goes to the base class.
  void FormChanged(TChange what) override {
    switch (what) {
      case TChange::Caption: backend_.Trace(Form().Name + " caption " + Quoted(Form().Caption())); break;
      case TChange::Bounds:
        backend_.Trace(Form().Name + " client " + std::to_string(Form().ClientWidth()) + "x" +
                       std::to_string(Form().ClientHeight()));
        break;
      case TChange::Visible: backend_.Trace(Form().Name + (Form().Visible() ? " shown" : " hidden")); break;
      default: break;
    }
    TStatusLinesFormView::FormChanged(what);
  }

 private:
  StandardErrorViewBackend& backend_;
};

}  // namespace

StandardErrorViewBackend::StandardErrorViewBackend(std::FILE* out, bool terminal, bool trace)
    : out_(out), terminal_(terminal), trace_(trace) {}

StandardErrorViewBackend::~StandardErrorViewBackend() {
  // The pending idle source is removed before the lines settle, so its callback cannot touch a
  // destroyed backend.
  if (idleSource_) g_source_remove(idleSource_);
  lines_.Settle();
}

std::unique_ptr<TFormView> StandardErrorViewBackend::CreateView(TForm& form) {
  return std::make_unique<StandardErrorFormView>(*this, form);
}

void StandardErrorViewBackend::ApplicationMinimized() { Trace("application minimised"); }

void StandardErrorViewBackend::PresentMessage(const std::string&, const std::string& text) {
  // A modal box runs a loop of its own that dispatches what waits; once the
  // end of the program has been asked for, the box closes at once.
  Application().ProcessMessages();
  // Once termination has been asked for, the message is not written.
  if (Application().Terminated()) return;
  lines_.WriteLine(WithLineFeeds(text));
}

void StandardErrorViewBackend::Trace(const std::string& line) {
  // With tracing off, trace lines never reach the lines.
  if (!trace_) return;
  lines_.WriteLine("[view] " + line);
}

void StandardErrorViewBackend::FlushLater() {
  // Repeated requests made before the loop goes idle share a single pending flush.
  if (idleSource_) return;
  idleSource_ = g_idle_add(
      [](gpointer self) -> gboolean {
        auto* backend = static_cast<StandardErrorViewBackend*>(self);
        // The id is cleared before flushing, so a flush that asks again arms a fresh source.
        backend->idleSource_ = 0;
        backend->lines_.Flush();
        return G_SOURCE_REMOVE;
      },
      this);
}

void StandardErrorViewBackend::Write(const std::string& bytes) {
  // In the encoding of the user's locale, as the console reads it.
  const std::string text = ConsoleText(bytes);
  // The converted text's length can differ from the input's, so the size written is the converted
  // one.
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

}  // namespace px::posix
