#pragma once

class QDialog;
class QDialogButtonBox;

// What the small prompt dialogs share: a fixed-size window without the
// context-help button, and an OK / Cancel box that accepts and rejects.
namespace DialogHints {

void makeFixed(QDialog* dialog);
// Named "buttonBox", horizontal, OK and Cancel, connected to accept and reject.
QDialogButtonBox* okCancel(QDialog* dialog);

} // namespace DialogHints
