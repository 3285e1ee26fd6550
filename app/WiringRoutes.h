#pragma once

#include <QList>

struct QMetaObject;

// What the start-up wiring must leave connected, kept beside it: every
// signal of the windows that leads somewhere (to a service, or from one to a
// window), and every method the windows, the model and the start-up call by
// name, which only the name finds at run time.
namespace WiringRoutes {

// The object that sends a routed signal, found from the main window.
enum class Sender {
    MainWindow,
    MainMenu,
    MenuActions,
    ContactList,
    ContactMenu,
    HistoryFiles,
    Login,
    Pin,
    Settings,
    Devices,
    StickerConfig,
    HistoryProgress,
    Proxy,
    Conversation, // a conversation window the main window opened
    Network,      // the protocol client's signals for the windows
};

struct Route
{
    Sender sender;
    const char* signal; // normalised signature, e.g. "logout(QString,bool)"
};

struct NamedCall
{
    const QMetaObject* target;
    const char* method; // the signature the caller builds from its arguments
};

const QList<Route>& routedSignals();
const QList<NamedCall>& namedCalls();

} // namespace WiringRoutes
