// The Qt side's face of the list and picture controls (Views.h): the widgets and actions
// behind them, for tests that drive them with QTest, and the canvas's painter.
#pragma once

#include "QtPlatform.h"
#include "Views.h"

class QAction;
class QMenu;
class QMenuBar;
class QPainter;
class QTableView;

struct TNativeCanvas {
  QPainter* Painter;
};

QTableView* QtTableView(const TListView* view);
QMenu* QtMenu(const TMenuItem* item);
QAction* QtAction(const TMenuItem* item);
QMenuBar* QtMenuBar(const TMainMenu* menu);
