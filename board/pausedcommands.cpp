#include "pausedcommands.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QWidget>

namespace {
constexpr const char* KeptProperty = "availableWhilePaused";
}

PausedCommands::PausedCommands(QWidget& window) : group_(std::make_unique<QActionGroup>(nullptr))
{
    group_->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    for (QAction* action : window.findChildren<QAction*>()) {
        // A menu's own entry stays, so the menu opens; an action already in
        // a group of its own is left out rather than taken from it.
        if (action->menu() || action->isSeparator() || action->actionGroup()
            || action->property(KeptProperty).toBool())
            continue;
        group_->addAction(action);
    }
    group_->setEnabled(false);
}

PausedCommands::~PausedCommands()
{
    group_->setEnabled(true);
    for (QAction* action : group_->actions())
        group_->removeAction(action);
}

void PausedCommands::keepAvailable(QAction& action)
{
    action.setProperty(KeptProperty, true);
}
