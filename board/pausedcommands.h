#pragma once
// While a command waits for its pictures, the window's other commands are
// paused: their menu items show greyed out and neither a click nor a
// shortcut can start one, yet the menus still open, so the window never
// looks hung, and the commands kept available (Quit) still act. Whatever
// the program enables or disables meanwhile takes effect once the pause
// ends.

#include <memory>

class QAction;
class QActionGroup;
class QWidget;

class PausedCommands {
public:
    explicit PausedCommands(QWidget& window);
    ~PausedCommands();
    PausedCommands(const PausedCommands&) = delete;
    PausedCommands& operator=(const PausedCommands&) = delete;

    // Marks action as one a pause leaves alone.
    static void keepAvailable(QAction& action);

private:
    // A disabled group holds each action disabled, and gives it back the
    // state last asked of it when the group is enabled again.
    std::unique_ptr<QActionGroup> group_;
};
