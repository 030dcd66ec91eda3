#pragma once
// A notification icon that writes down what the Scheduler asks of it and keeps
// the menu, so that a test can choose an entry as a user would.
#include <functional>
#include <string>
#include <vector>

#include "platform/TrayIcon.h"

namespace korvel::testing {

class RecordingTrayIcon final : public TrayIcon {
 public:
  void SetMenu(std::vector<TrayMenuItem> menu, std::function<void(int)> on_chosen) override {
    items = std::move(menu);
    chosen = std::move(on_chosen);
  }
  void SetChecked(int id, bool checked) override {
    for (TrayMenuItem& item : items) {
      if (item.id == id) item.checked = checked;
    }
    log->push_back(std::string("check ") + (checked ? "on" : "off"));
  }
  void AddTrayIcon(const std::string& text) override {
    tip = text;
    log->push_back("add");
  }
  void RemoveTrayIcon() override { log->push_back("remove"); }
  void WatchTrayRestarts(bool on) override { log->push_back(on ? "watch" : "unwatch"); }

  // Chooses the entry with this text, as a click on it would.
  void Choose(const std::string& text) {
    for (const TrayMenuItem& item : items) {
      if (item.text == text && chosen) chosen(item.id);
    }
  }
  const TrayMenuItem* Item(const std::string& text) const {
    for (const TrayMenuItem& item : items) {
      if (item.text == text) return &item;
    }
    return nullptr;
  }

  std::vector<std::string> calls;
  // Where the calls are written down; a test can merge them with another list.
  std::vector<std::string>* log = &calls;
  std::vector<TrayMenuItem> items;
  std::function<void(int)> chosen;
  std::string tip;
};

}  // namespace korvel::testing
