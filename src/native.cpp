#include "native.hpp"

namespace tavelo::native {

void show_main(const fw::AppHandle& app) {
  auto w = app.window("main");
  if (!w) return;
  (void)w->show();
  (void)w->unminimize();
  (void)w->set_focus();
}

}  // namespace tavelo::native
