#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace dovra::platform::gtk {

// The small bar above the page that finds text in it: typing searches, Enter goes to the
// next match, Shift+Enter to the previous one, Escape closes the bar. It shows which match is
// current and how many there are ("2 of 5").
class FindBar {
 public:
  // last_term: the last text searched for, shared by the bars of every window, so that each
  // opens with it.
  FindBar(WebKitWebView* view, std::shared_ptr<std::string> last_term);
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  // The bar, to be placed above the view; owned by its container once placed.
  GtkWidget* widget() const { return bar_; }
  bool is_open() const;
  // Opens the bar with the focus in its entry and the last term searched for selected.
  void open();
  void close();
  void next();
  void previous();

 private:
  struct Callbacks;
  // Which way the match the engine reports next was reached.
  enum class Step { first, forward, backward };

  void search();
  void step(Step step);
  void found();
  void not_found();
  void counted(guint total);
  void show_count();

  WebKitWebView* view_;
  WebKitFindController* finder_;
  std::shared_ptr<std::string> last_term_;
  GtkWidget* bar_;
  GtkWidget* entry_;
  GtkWidget* count_;
  GtkWidget* revealer_;  // the bar's own, which slides it in; null if it has none
  std::string opened_with_;
  Step step_ = Step::first;
  guint current_ = 0;  // 1-based; 0 while no match is current
  guint total_ = 0;
};

}  // namespace dovra::platform::gtk
