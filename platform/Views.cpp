// The parts of the list and picture controls that need no toolkit: the calls of their
// events through the application's handler call; see Views.h. Each side implements the
// rest over its native views.
#include "Views.h"

#include "Application.h"

void TListView::Select() {
  if (OnSelect) Application->CallHandler([this]() { OnSelect(this); });
}

void TListView::ColumnClick(int column) {
  if (OnColumnClick) Application->CallHandler([this, column]() { OnColumnClick(this, column); });
}

void TListView::DropFiles(int row, const std::vector<std::string>& files) {
  if (OnDropFiles)
    Application->CallHandler([this, row, &files]() { OnDropFiles(this, row, files); });
}

void TPaintBox::Paint(TCanvas& canvas) {
  if (OnPaint) Application->CallHandler([this, &canvas]() { OnPaint(this, canvas); });
}

void TPaintBox::MouseDown(int x, int y) {
  if (OnMouseDown) Application->CallHandler([this, x, y]() { OnMouseDown(this, x, y); });
}

void TMenuItem::Click() {
  if (OnClick) Application->CallHandler([this]() { OnClick(this); });
}

void TTimer::Timer() {
  if (OnTimer) Application->CallHandler([this]() { OnTimer(this); });
}

void TWindowEvents::Resize(int width, int height) {
  if (OnResize)
    Application->CallHandler([this, width, height]() { OnResize(this, width, height); });
}

bool TWindowEvents::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery &&
      !Application->CallHandler([this, &canClose]() { OnCloseQuery(this, canClose); }))
    return false;
  return canClose;
}

void TWindowEvents::DropFiles(const std::vector<std::string>& files) {
  if (OnDropFiles) Application->CallHandler([this, &files]() { OnDropFiles(this, files); });
}
