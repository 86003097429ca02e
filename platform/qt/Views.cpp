// The list and picture controls over Qt widgets; see Views.h and QtViews.h.
//
// The list view is a QTableView over a small table model that asks the control's OnGetCell
// for each text shown, so rows cost nothing until they are seen. The paint box is a widget
// whose paint event hands a QPainter to OnPaint through the canvas. The menu items are
// QActions in QMenus; a main menu is a QMenuBar laid over the top of the form's window, and
// its actions' shortcuts work anywhere in the window. A form's window events come through
// an event filter on its widget.
#include "QtViews.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

QString ToQt(const std::string& text) {
  return QString::fromStdString(text);
}

// A TColor keeps red in its lowest byte, then green, then blue: 0xFF8000 gives red 0, green 128,
// blue 255. The two system colours are compared first, as whole values, and follow the
// application's palette at the time of the call.
QColor ToQColor(TColor color) {
  if (color == clBtnFace) return QApplication::palette().color(QPalette::Button);
  if (color == clWindowText) return QApplication::palette().color(QPalette::WindowText);
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

// Links that are not local files are left out, and null data gives an empty list, so the drag
// handlers can treat an empty result as nothing to take.
std::vector<std::string> LocalFiles(const QMimeData* data) {
  std::vector<std::string> files;
  if (data == nullptr) return files;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
  return files;
}

// The list view's rows, asked of the control as they are shown.
class TListModel : public QAbstractTableModel {
public:
  explicit TListModel(TListView* view) : View(view) {}
  // A valid parent means a cell, and cells have no children in a table, so only the root reports
  // rows. columnCount follows the same rule.
  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(Rows);
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(Titles.size());
  }
  // Nothing is cached: each repaint of a cell calls OnGetCell again, so the handler has to be
  // quick. Other roles return an empty value, which leaves the view to its defaults.
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole && View->OnGetCell)
      return ToQt(View->OnGetCell(static_cast<std::size_t>(index.row()), index.column()));
    if (role == Qt::TextAlignmentRole)
      return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < static_cast<int>(Titles.size()))
      return ToQt(Titles[static_cast<std::size_t>(section)]);
    return {};
  }
  // The reset makes the view drop its selection and current row, even when the count stays the
  // same. Changed keeps both.
  void SetRows(std::size_t rows) {
    beginResetModel();
    Rows = rows;
    endResetModel();
  }
  void SetTitles(const std::vector<std::string>& titles) {
    beginResetModel();
    Titles = titles;
    endResetModel();
  }
  // The range is inclusive, so 5 rows of 3 titles run from (0, 0) to (4, 2). An empty table has no
  // such corner cells, hence the test.
  void Changed() {
    if (Rows > 0 && !Titles.empty())
      emit dataChanged(index(0, 0),
                       index(static_cast<int>(Rows) - 1, static_cast<int>(Titles.size()) - 1));
  }
  std::size_t Rows = 0;

private:
  TListView* View;
  std::vector<std::string> Titles;
};

class TQtTable : public QTableView {
public:
  // The control is still under construction when it makes its table, so the constructor may only
  // store the pointer; calls through it wait for the signals and events that come later.
  TQtTable(TListView* view, QWidget* parent) : QTableView(parent), Model(view), View(view) {
    setModel(&Model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab moves on to the form's next control instead of walking through the cells.
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    // The header emits sectionClicked only while its sections are clickable.
    horizontalHeader()->setSectionsClickable(true);
    setWordWrap(false);
    QObject::connect(horizontalHeader(), &QHeaderView::sectionClicked,
                     [this](int column) { View->ColumnClick(column); });
    Connect();
  }
  // The selection model is made anew with each reset of the rows.
  void Connect() {
    QObject::connect(selectionModel(), &QItemSelectionModel::selectionChanged,
                     [this]() { View->Select(); });
  }
  TListModel Model;

protected:
  // exec takes screen coordinates, hence globalPos, and returns only when the menu has closed.
  void contextMenuEvent(QContextMenuEvent* event) override {
    TPopupMenu* popup = View->PopupMenu();
    if (popup == nullptr) return;
    QtMenu(popup)->exec(event->globalPos());
  }
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (acceptDrops() && !LocalFiles(event->mimeData()).empty()) event->acceptProposedAction();
  }
  // The files were checked on entering, and moves follow only an accepted enter. The base class
  // would ask the model instead, which has no support for dropped files.
  void dragMoveEvent(QDragMoveEvent* event) override {
    if (acceptDrops()) event->acceptProposedAction();
  }
  void dropEvent(QDropEvent* event) override {
    const std::vector<std::string> files = LocalFiles(event->mimeData());
    if (files.empty()) return;
    event->acceptProposedAction();
    // The position is relative to the viewport, as rowAt expects. A drop below the last row passes
    // -1 as the row.
    View->DropFiles(rowAt(event->position().toPoint().y()), files);
  }

private:
  TListView* View;
};

// The cast is unchecked; it holds because TListView's constructor always puts a TQtTable in its
// native view.
TQtTable* Table(const TListView* view) {
  return static_cast<TQtTable*>(QtWidget(view));
}

class TQtPaintBox : public QWidget {
public:
  TQtPaintBox(TPaintBox* box, QWidget* parent) : QWidget(parent), Box(box) {}

protected:
  // The painter and the canvas live only for this call, so a paint handler must not keep the
  // canvas for later.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    TNativeCanvas native{&painter};
    TCanvas canvas(&native);
    Box->Paint(canvas);
  }
  // The point is relative to the widget's top left corner, the same coordinates the canvas draws
  // in.
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton)
      Box->MouseDown(event->position().toPoint().x(), event->position().toPoint().y());
  }

private:
  TPaintBox* Box;
};

} // namespace

QTableView* QtTableView(const TListView* view) {
  return Table(view);
}

// ---- TListView

TListView::TListView(TForm* owner)
    : TControl(owner, new TNativeView(new TQtTable(this, QtWidget(owner)))) {}

// Titles go first because they create the columns that the widths apply to. Columns beyond the end
// of widths keep the width they have. The model reset also drops the selection.
void TListView::SetColumns(const std::vector<std::string>& titles, const std::vector<int>& widths) {
  Table(this)->Model.SetTitles(titles);
  Table(this)->Connect();
  for (std::size_t i = 0; i < widths.size(); ++i)
    Table(this)->setColumnWidth(static_cast<int>(i), widths[i]);
}

void TListView::SetRowCount(std::size_t rows) {
  Table(this)->Model.SetRows(rows);
  Table(this)->Connect();
}

std::size_t TListView::RowCount() const {
  return Table(this)->Model.Rows;
}

// Asks for the visible texts again but keeps the row count and the selection; a changed number of
// rows needs SetRowCount.
void TListView::Refresh() {
  Table(this)->Model.Changed();
}

// Qt returns the rows in no set order, so they are sorted: clicking row 7 and then adding row 2
// gives 2, 7.
std::vector<std::size_t> TListView::Selected() const {
  std::vector<std::size_t> rows;
  for (const QModelIndex& index : Table(this)->selectionModel()->selectedRows())
    rows.push_back(static_cast<std::size_t>(index.row()));
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Rows past the end are skipped, and an empty list clears the selection. Each range spans all
// columns, since selectedRows, which Selected reads, counts only rows selected in full. The
// current row does not move.
void TListView::SetSelected(const std::vector<std::size_t>& rows) {
  QItemSelection selection;
  TListModel& model = Table(this)->Model;
  const int last = std::max(model.columnCount({}) - 1, 0);
  for (const std::size_t row : rows)
    if (row < model.Rows)
      selection.select(model.index(static_cast<int>(row), 0),
                       model.index(static_cast<int>(row), last));
  Table(this)->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// This is the row with the keyboard focus, not the selection; with several rows selected it is
// still a single one. It is -1 when there is no current row.
int TListView::ItemIndex() const {
  const QModelIndex current = Table(this)->selectionModel()->currentIndex();
  return current.isValid() ? current.row() : -1;
}

void TListView::SetItemIndex(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= RowCount()) {
    Table(this)->clearSelection();
    return;
  }
  const QModelIndex index = Table(this)->Model.index(row, 0);
  // The Rows flag widens the selection from column 0 to the whole row.
  Table(this)->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                            QItemSelectionModel::Rows);
  Table(this)->scrollTo(index);
}

void TListView::SelectAll() {
  Table(this)->selectAll();
}

// Only draws the arrow in the header; the rows stay in the order OnGetCell gives them. A negative
// column hides the arrow.
void TListView::SetSortColumn(int column, bool descending) {
  QHeaderView* header = Table(this)->horizontalHeader();
  header->setSortIndicatorShown(column >= 0);
  header->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// Drag events arrive through the viewport, which covers the table's cells, so it needs the setting
// as well. The table's own flag is what the drag handlers test.
void TListView::SetAcceptFiles(bool accept) {
  Table(this)->setAcceptDrops(accept);
  Table(this)->viewport()->setAcceptDrops(accept);
  Table(this)->setDragDropMode(accept ? QAbstractItemView::DropOnly
                                      : QAbstractItemView::NoDragDrop);
}

// ---- TProgressBar

namespace {
QProgressBar* Bar(const TProgressBar* bar) {
  return static_cast<QProgressBar*>(QtWidget(bar));
}
} // namespace

TProgressBar::TProgressBar(TForm* owner)
    : TControl(owner, new TNativeView(new QProgressBar(QtWidget(owner)))) {
  Bar(this)->setTextVisible(false);
  Bar(this)->setRange(0, 100);
}

void TProgressBar::SetMax(int max) {
  // A range of 0 to 0 would turn the bar into Qt's endless busy display, so SetMax(0) gives 0 to
  // 1.
  Bar(this)->setRange(0, std::max(max, 1));
}

// Qt ignores a value outside the range, so a larger maximum has to be set before a position that
// needs it.
void TProgressBar::SetPosition(int position) {
  Bar(this)->setValue(position);
}

int TProgressBar::Position() const {
  return Bar(this)->value();
}

// ---- TTextView

namespace {
QPlainTextEdit* TextEdit(const TTextView* view) {
  return static_cast<QPlainTextEdit*>(QtWidget(view));
}
} // namespace

TTextView::TTextView(TForm* owner)
    : TControl(owner, new TNativeView(new QPlainTextEdit(QtWidget(owner)))) {
  TextEdit(this)->setReadOnly(true);
  TextEdit(this)->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Must follow setReadOnly, which sets interaction flags of its own and would overwrite these.
  TextEdit(this)->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
}

void TTextView::SetText(const std::string& text) {
  TextEdit(this)->setPlainText(ToQt(text));
}

// Lines come back separated by "\n", also when the text set used CR LF.
std::string TTextView::Text() const {
  return TextEdit(this)->toPlainText().toStdString();
}

// ---- TStatusBar

namespace {
QStatusBar* Status(const TStatusBar* bar) {
  return static_cast<QStatusBar*>(QtWidget(bar));
}
} // namespace

TStatusBar::TStatusBar(TForm* owner)
    : TControl(owner, new TNativeView(new QStatusBar(QtWidget(owner)))) {
  Status(this)->setSizeGripEnabled(false);
}

// Without a timeout the message stays until the next one replaces it.
void TStatusBar::SetText(const std::string& text) {
  Status(this)->showMessage(ToQt(text));
}

std::string TStatusBar::Text() const {
  return Status(this)->currentMessage().toStdString();
}

// ---- TCanvas and TPaintBox

void TCanvas::FillRect(int left, int top, int width, int height, TColor color) {
  Native->Painter->fillRect(left, top, width, height, ToQColor(color));
}

void TCanvas::FrameRect(int left, int top, int width, int height, TColor color) {
  Native->Painter->setPen(ToQColor(color));
  Native->Painter->setBrush(Qt::NoBrush);
  // A one-pixel pen draws a rectangle one pixel wider and higher than its size. For width 10 at
  // left 0, passing 9 paints columns 0 to 9, the same area FillRect covers.
  Native->Painter->drawRect(left, top, width - 1, height - 1);
}

void TCanvas::TextOut(int left, int top, const std::string& text, TColor color) {
  Native->Painter->setPen(ToQColor(color));
  // drawText places the baseline, so the ascent is added to make top the upper edge: top 10 with
  // an ascent of 12 draws at 22.
  Native->Painter->drawText(left, top + Native->Painter->fontMetrics().ascent(), ToQt(text));
}

void TCanvas::DrawGreys(int left, int top, int width, int height,
                        const std::vector<std::uint8_t>& pixels, int scale) {
  // Each factor is widened before multiplying so that the product cannot overflow an int. Too few
  // pixels draw nothing; surplus ones are ignored.
  if (width <= 0 || height <= 0 ||
      pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    return;
  // The image uses the caller's bytes without copying them, which is fine as it ends with this
  // call. The row length is passed because Qt otherwise expects rows padded to 4 bytes, and a
  // width of 5 would be read in steps of 8.
  QImage image(pixels.data(), width, height, width, QImage::Format_Grayscale8);
  Native->Painter->drawImage(QRect(left, top, width * scale, height * scale), image);
}

TPaintBox::TPaintBox(TForm* owner)
    : TControl(owner, new TNativeView(new TQtPaintBox(this, QtWidget(owner)))) {}

int TPaintBox::Width() const {
  return QtWidget(this)->width();
}

int TPaintBox::Height() const {
  return QtWidget(this)->height();
}

// Only schedules a repaint; several calls before the event loop runs end in one paint event.
void TPaintBox::Invalidate() {
  QtWidget(this)->update();
}

// ---- Menus

struct TNativeMenu {
  // Null for an item made by Add, so nothing can be added beneath such an item.
  QMenu* Menu = nullptr;     // the items of a menu
  QAction* Action = nullptr; // the item in its parent menu
  bool Owned = false;        // Menu belongs to this item (a pop-up menu)
};

QMenu* QtMenu(const TMenuItem* item) {
  return item->NativeMenu()->Menu;
}
QAction* QtAction(const TMenuItem* item) {
  return item->NativeMenu()->Action;
}

TMenuItem::TMenuItem(TComponent* owner, TNativeMenu* menu) : TComponent(owner), Menu(menu) {}

TMenuItem::~TMenuItem() {
  // Other menus belong to the Qt menu or bar they were added to. Deleting a pop-up's QMenu takes
  // its actions and submenus along; the destructors of child items free only their records and do
  // not touch those.
  if (Menu->Owned) delete Menu->Menu;
  delete Menu;
}

// This item must have a menu of its own. A caption of "-" makes a separator, for which the
// shortcut is ignored.
TMenuItem* TMenuItem::Add(const std::string& caption, const std::string& shortCut,
                          TNotifyEvent onClick) {
  auto* native = new TNativeMenu;
  if (caption == "-") {
    native->Action = Menu->Menu->addSeparator();
  } else {
    native->Action = Menu->Menu->addAction(ToQt(caption));
    if (!shortCut.empty()) native->Action->setShortcut(QKeySequence(ToQt(shortCut)));
    native->Action->setShortcutContext(Qt::WindowShortcut);
  }
  auto* item = new TMenuItem(this, native);
  item->OnClick = std::move(onClick);
  // The connection holds the item, not the handler.
  QObject::connect(native->Action, &QAction::triggered, [item]() { item->Click(); });
  Children.push_back(item);
  return item;
}

TMenuItem* TMenuItem::AddMenu(const std::string& caption) {
  auto* native = new TNativeMenu;
  native->Menu = Menu->Menu->addMenu(ToQt(caption));
  native->Action = native->Menu->menuAction();
  auto* item = new TMenuItem(this, native);
  Children.push_back(item);
  return item;
}

void TMenuItem::SetEnabled(bool enabled) {
  Menu->Action->setEnabled(enabled);
}

bool TMenuItem::Enabled() const {
  return Menu->Action->isEnabled();
}

// The action stays checkable afterwards, even with the mark off, so Qt flips the mark on a user's
// click before the item's Click runs.
void TMenuItem::SetChecked(bool checked) {
  Menu->Action->setCheckable(true);
  Menu->Action->setChecked(checked);
}

bool TMenuItem::Checked() const {
  return Menu->Action->isChecked();
}

void TMenuItem::SetCaption(const std::string& caption) {
  Menu->Action->setText(ToQt(caption));
}

std::string TMenuItem::Caption() const {
  return Menu->Action->text().toStdString();
}

// Gives Qt's portable spelling, so "ctrl+o" comes back as "Ctrl+O"; an item with no shortcut gives
// an empty string.
std::string TMenuItem::ShortCut() const {
  return Menu->Action->shortcut().toString().toStdString();
}

namespace {
TNativeMenu* PopupNative() {
  auto* native = new TNativeMenu;
  native->Menu = new QMenu;
  native->Action = native->Menu->menuAction();
  native->Owned = true;
  return native;
}
} // namespace

TPopupMenu::TPopupMenu(TComponent* owner) : TMenuItem(owner, PopupNative()) {}

TMainMenu::TMainMenu(TForm* owner) : TComponent(owner), Form(owner) {
  auto* bar = new QMenuBar(QtWidget(owner));
  // QtMenuBar and the window's event filter find the bar by this name, so it must change in all of
  // them together.
  bar->setObjectName("MainMenu");
  // Keeps the bar inside the window on desktops that would move it to a shared bar, so its height
  // counts in the form's layout.
  bar->setNativeMenuBar(false);
  bar->move(0, 0);
  bar->resize(QtWidget(owner)->width(), bar->sizeHint().height());
}

QMenuBar* QtMenuBar(const TMainMenu* menu) {
  return QtWidget(menu->Owner == nullptr ? nullptr : static_cast<const TForm*>(menu->Owner))
      ->findChild<QMenuBar*>("MainMenu", Qt::FindDirectChildrenOnly);
}

TMenuItem* TMainMenu::AddMenu(const std::string& caption) {
  QMenuBar* bar = QtMenuBar(this);
  auto* native = new TNativeMenu;
  native->Menu = bar->addMenu(ToQt(caption));
  native->Action = native->Menu->menuAction();
  // The shortcuts of a menu's actions work while the menu's window is active.
  auto* item = new TMenuItem(this, native);
  Menus.push_back(item);
  // The height the bar asks for depends on the menus in it, so it is sized again after each one.
  bar->resize(QtWidget(Form)->width(), bar->sizeHint().height());
  return item;
}

int TMainMenu::Height() const {
  return QtMenuBar(this)->sizeHint().height();
}

// ---- TTimer

struct TNativeTimer {
  QTimer Timer;
};

TTimer::TTimer(TComponent* owner) : TComponent(owner), Native(new TNativeTimer) {
  QObject::connect(&Native->Timer, &QTimer::timeout, [this]() { Timer(); });
}

// Deleting the QTimer stops it and ends the connection, so no timeout can reach this object
// afterwards.
TTimer::~TTimer() {
  delete Native;
}

void TTimer::SetInterval(int milliseconds) {
  Native->Timer.setInterval(milliseconds);
}

// The timer repeats until stopped. Enabling one that already runs starts its interval afresh.
void TTimer::SetEnabled(bool enabled) {
  if (enabled)
    Native->Timer.start();
  else
    Native->Timer.stop();
}

bool TTimer::Enabled() const {
  return Native->Timer.isActive();
}

// ---- TWindowEvents

struct TNativeHook : QObject {
  explicit TNativeHook(TWindowEvents* events) : Events(events) {}
  // Returning true keeps the event from the window; false lets the window handle it as usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::Resize: {
      // No layout manages the bar, so it is stretched here, before the form's own resize handler
      // runs.
      if (QMenuBar* bar = window->findChild<QMenuBar*>("MainMenu", Qt::FindDirectChildrenOnly))
        bar->resize(window->width(), bar->sizeHint().height());
      Events->Resize(window->width(), window->height());
      break;
    }
    case QEvent::Close:
      if (!Events->CloseQuery()) {
        // Stopping the event is not enough: a close event starts out accepted, and Qt closes the
        // window unless it is ignored.
        event->ignore();
        return true;
      }
      break;
    case QEvent::DragEnter: {
      auto* drag = static_cast<QDragEnterEvent*>(event);
      if (!LocalFiles(drag->mimeData()).empty()) drag->acceptProposedAction();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const std::vector<std::string> files = LocalFiles(drop->mimeData());
      if (!files.empty()) {
        drop->acceptProposedAction();
        Events->DropFiles(files);
      }
      return true;
    }
    default:
      break;
    }
    return false;
  }
  TWindowEvents* Events;
};

TWindowEvents::TWindowEvents(TForm* form)
    : TComponent(form), Form(form), Hook(new TNativeHook(this)) {
  QtWidget(form)->installEventFilter(Hook);
  // Qt sends drag and drop events only to widgets that accept drops, so the filter would see none
  // without this.
  QtWidget(form)->setAcceptDrops(true);
}

// Reaches the form's widget, which therefore must still exist here.
TWindowEvents::~TWindowEvents() {
  QtWidget(Form)->removeEventFilter(Hook);
  delete Hook;
}

int TWindowEvents::ClientWidth() const {
  return QtWidget(Form)->width();
}

// The menu bar is a child lying over this area, so its height is included.
int TWindowEvents::ClientHeight() const {
  return QtWidget(Form)->height();
}

// Goes through the same close event as the user's click, so CloseQuery can still refuse.
void TWindowEvents::Close() {
  QtWidget(Form)->close();
}

void SetClipboardText(const std::string& text) {
  QApplication::clipboard()->setText(ToQt(text));
}
