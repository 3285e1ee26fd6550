#include "ui/dialogs/CreateChatWindow.h"

CreateChatWindow::CreateChatWindow(Mode mode, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_mode(mode)
{
    setWindowTitle(mode == NewChat ? tr("Create group chat") : tr("Add members"));
}

void CreateChatWindow::reset() {}
