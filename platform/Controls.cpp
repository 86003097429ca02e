// The parts of the form and its controls that need no toolkit: ownership, the Tab chain,
// and the calls of the events through the application's handler call; see Controls.h.
// Each side implements the rest over its native views.
#include "Controls.h"

#include "Application.h"

#include <algorithm>

// ---- TComponent

TComponent::TComponent(TComponent* owner) : Owner(owner) {
  if (owner) owner->Components.push_back(this);
}

TComponent::~TComponent() {
  DestroyComponents();
}

void TComponent::DestroyComponents() {
  while (!Components.empty()) {
    TComponent* last = Components.back();
    Components.pop_back();
    delete last;
  }
}

// ---- Events

char TEdit::FilterKey(char key) {
  if (OnKeyPress && !Application->CallHandler([this, &key]() { OnKeyPress(this, key); })) return 0;
  return key;
}

void TEdit::Changed() {
  if (OnChange) Application->CallHandler([this]() { OnChange(this); });
}

void TButton::Click() {
  if (OnClick) Application->CallHandler([this]() { OnClick(this); });
}

void TSpeedButton::Click() {
  if (OnClick) Application->CallHandler([this]() { OnClick(this); });
}

// ---- TForm

std::vector<TControl*> TForm::TabChain() const {
  std::vector<TControl*> chain;
  for (TControl* control : Controls)
    if (control->TabOrder() >= 0) chain.push_back(control);
  std::stable_sort(chain.begin(), chain.end(),
                   [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
  return chain;
}

void TForm::RemoveControl(TControl* control) {
  Controls.erase(std::remove(Controls.begin(), Controls.end(), control), Controls.end());
}
