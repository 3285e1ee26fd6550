/*
 * Creates the helpers behind a conversation page (files, menu, voice, pictures, search) and wires
 * them to the window, the view and the message stream. Requests from the page's script arrive
 * through the bridge, as signals or as questions answered by functions set here. The helpers take
 * the window's view and input box at construction, so the window must have built them, and its
 * composer, before it creates this object. setChat passes a new chat to each helper that needs one
 * and gives the search a new source of history.
 */
#include "ui/chat/ChatPageActions.h"

#include "ui/chat/ChatBridge.h"
#include "ui/chat/ChatContextMenu.h"
#include "ui/chat/ChatDropFilter.h"
#include "ui/chat/ChatFiles.h"
#include "ui/chat/ChatSearch.h"
#include "ui/chat/ChatWebWidget.h"
#include "ui/chat/ChatWindow.h"
#include "ui/chat/CustomTextEdit.h"
#include "ui/chat/HistoryPager.h"
#include "ui/chat/KeyWatcher.h"
#include "ui/chat/MessageComposer.h"
#include "ui/chat/MessageDeletion.h"
#include "ui/chat/MessageMenu.h"
#include "ui/chat/MessageStream.h"
#include "ui/chat/PageHit.h"
#include "ui/chat/PagePictures.h"
#include "ui/chat/SearchWidget.h"
#include "ui/chat/VoicePlayer.h"

#include <QCursor>
#include <QLineEdit>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWebFrame>


// The menu and the pictures are given the stream's own map of shown messages, so the stream has to
// outlive them. The members are created before the connect calls below, which use them.
ChatPageActions::ChatPageActions(ChatWindow* window, MessageStream* stream)
    : QObject(window)
    , m_window(window)
    , m_stream(stream)
    , m_files(new ChatFiles(window->chatView(), window->inputBox(), stream, window))
    , m_menu(new ChatContextMenu(window->chatView(), stream->shown(), window))
    , m_voice(new VoicePlayer(this))
    , m_pictures(new PagePictures(window->chatView(), stream->shown(), this))
{
    connect(stream, &MessageStream::shownAdded, m_files, &ChatFiles::watch);
    connectFiles();
    connectMenu();
    connectVoice();
    connectPictures();
    buildSearch();
}

void ChatPageActions::connectFiles()
{
    ChatWebWidget* view = m_window->chatView();
    CustomTextEdit* input = m_window->inputBox();
    auto* drops = new ChatDropFilter(this);
    // Key presses reach the input box itself, drops reach its viewport, so both need the filter.
    // On the view it runs before the menu's Ctrl+C filter, since the filter installed last is
    // asked first; it lets that key pass.
    for (QObject* target : {static_cast<QObject*>(view), static_cast<QObject*>(input->viewport()),
                            static_cast<QObject*>(input)})
        target->installEventFilter(drops);
    connect(drops, &ChatDropFilter::dropped, m_files, &ChatFiles::sendMimeData);
    connect(view, &ChatWebWidget::pageLinkClicked, this, &ChatPageActions::onLinkClicked);
    connect(m_files, &ChatFiles::openChatWithUser, m_window, &ChatWindow::openChatWithUser);
}

void ChatPageActions::connectMenu()
{
    ChatWindow* window = m_window;
    MessageMenu* entries = m_menu->entries();
    connect(entries, &MessageMenu::openFolder, m_files, &ChatFiles::openFolder);
    connect(entries, &MessageMenu::cancelTransfer, window, &ChatWindow::transferCancel);
    connect(entries, &MessageMenu::editMessage, window, &ChatWindow::startEditing);
    connect(entries, &MessageMenu::quoteMessage, window, &ChatWindow::quoteMessage);
    connect(m_menu->deletion(), &MessageDeletion::removeMessages, window, &ChatWindow::removeMessages);
    connect(m_menu->deletion(), &MessageDeletion::removeLocalMessage, window, &ChatWindow::removeLocalMessage);
}

void ChatPageActions::connectVoice()
{
    ChatWebWidget* view = m_window->chatView();
    ChatBridge* bridge = view->bridge();
    VoicePlayer* voice = m_voice;
    // Bridge and player share a thread, so the player has already acted when the emit returns, and
    // playProblem can then answer for this very request.
    connect(bridge, &ChatBridge::playRequested, voice,
            [voice](QString path, qulonglong id, double fraction) { voice->playAudio(path, id, fraction); });
    connect(bridge, &ChatBridge::seekRequested, voice, &VoicePlayer::seekAudio);
    connect(bridge, &ChatBridge::pauseRequested, voice, &VoicePlayer::pauseAudio);
    connect(bridge, &ChatBridge::stopRequested, voice, &VoicePlayer::stopAudio);
    // These functions hold a plain pointer, so the player has to live as long as the page's script
    // can ask.
    bridge->playing = [voice] { return voice->isPlaying(); };
    bridge->stopped = [voice] { return voice->isStopped(); };
    bridge->playProblem = [voice] { return voice->problem(); };
    connect(voice, &VoicePlayer::pageScript, view, &ChatWebWidget::runScript);
}

void ChatPageActions::connectPictures()
{
    PagePictures* pictures = m_pictures;
    ChatBridge* bridge = m_window->chatView()->bridge();
    bridge->linkImagesAllowed = [pictures](qlonglong id) { return pictures->linkImagesAllowed(id); };
    bridge->cachedLinkImage = [pictures](const QString& link, qlonglong id, int number) {
        return pictures->checkImage(link, id, number);
    };
    connect(m_stream, &MessageStream::shownAdded, pictures, &PagePictures::onShown);
    connect(m_files, &ChatFiles::imageFileFinished, pictures, &PagePictures::showFilePicture);
    // Started last, when the page's questions about link pictures can already be answered.
    pictures->startChecker();
}

void ChatPageActions::buildSearch()
{
    ChatWindow* window = m_window;
    ChatWebWidget* view = window->chatView();
    m_searchBar = new SearchWidget(window);
    m_searchBar->hide();
    // The bar sits right above the input box.
    if (auto* lower = qobject_cast<QVBoxLayout*>(window->inputBox()->parentWidget()->layout()))
        lower->insertWidget(0, m_searchBar);
    // The search reaches the page, the window and the stream only through these functions.
    ChatSearch::Page page;
    page.find = [view](const QString& text, bool up) {
        QWebPage::FindFlags flags;
        if (up)
            flags |= QWebPage::FindBackward;
        return view->findText(text, flags);
    };
    page.run = [view](const QString& statement) { view->runScript(statement); };
    page.loading = [view](bool on) { view->setLoading(on); };
    page.clear = [window] { window->clear(); };
    // Cleared first, so the messages the pager loads anew do not land beside the search results.
    page.reload = [window] {
        window->clear();
        window->pager()->reconnect();
    };
    page.setHistory = [window](const ChatSearch::History& messages, bool above) { window->setHistory(messages, above); };
    page.smallestServerId = [this] { return shownServerId(false); };
    page.largestServerId = [this] { return shownServerId(true); };
    page.pageAbove = [window](quint64 anchor) { window->pager()->requestAbove(anchor); };
    m_search = new ChatSearch(m_searchBar, page, this);
    // End in the page and sending a message leave the search.
    auto* end = new KeyWatcher(Qt::Key_End, this);
    view->installEventFilter(end);
    connect(end, &KeyWatcher::pressed, m_search, &ChatSearch::searchClosed);
    ChatSearch* search = m_search;
    connect(window->composer(), &MessageComposer::aboutToSend, m_search, [search] {
        // Without this test, each message sent outside a search would run the closing steps too.
        if (search->isSearchMode())
            search->searchClosed();
    });
    auto* find = new QShortcut(QKeySequence::Find, window);
    connect(find, &QShortcut::activated, this, &ChatPageActions::showSearch);
}

void ChatPageActions::showSearch()
{
    // The search is told of the opening only when the bar was hidden; Ctrl+F with the bar already
    // open just moves the focus back to its field.
    if (m_searchBar->isHidden())
        m_search->barOpened();
    m_searchBar->show();
    m_searchBar->edit()->setFocus(Qt::ShortcutFocusReason);
}

void ChatPageActions::setChat(const QSharedPointer<Chat>& chat)
{
    // The search must hear only the current chat. This cuts the former chat's connections to it
    // and leaves that chat's other connections alone.
    if (m_chat)
        disconnect(m_chat.data(), nullptr, m_search, nullptr);
    m_chat = chat;
    m_files->setChat(chat);
    m_menu->setChat(chat);
    m_pictures->setChat(chat);
    // Without a chat the source stays empty and is still handed over, so the search lets go of the
    // former chat's functions.
    ChatSearch::Source source;
    if (chat) {
        // m_chat keeps the chat alive while the functions below hold its plain pointer, and the
        // next setChat replaces them.
        Chat* target = chat.data();
        source.isSearching = [target] { return target->isSearching(); };
        // Queued, the call returns at once and the work runs in the event loop of the chat's
        // thread. The slot is found by name and argument types at run time, so renaming it in Chat
        // breaks this without a compile error.
        source.stopSearch = [target] { QMetaObject::invokeMethod(target, "stopSearch", Qt::QueuedConnection); };
        source.lastMessageId = [target] { return target->getLastMessageId(); };
        source.startSearch = [target](const QString& text, quint64 anchor) {
            QMetaObject::invokeMethod(target, "startSearch", Qt::QueuedConnection, Q_ARG(QString, text),
                                      Q_ARG(qulonglong, anchor));
        };
        source.readAhead = [target] { QMetaObject::invokeMethod(target, "readAheadForSearch", Qt::QueuedConnection); };
        source.startSearchToDate = [target](const QDate& date) {
            QMetaObject::invokeMethod(target, "startSearchToDate", Qt::QueuedConnection, Q_ARG(QDate, date));
        };
        const auto queued = Qt::QueuedConnection;
        // The results are queued as well, so they are handled in the search's own thread; the
        // lambda turns the id into the signed type that the handler takes.
        connect(target, &Chat::searchFinished, m_search,
                [this](qulonglong id, QList<QSharedPointer<Message>> found) { m_search->onSearchFinished(qlonglong(id), found); },
                queued);
        connect(target, &Chat::dateSearchFinished, m_search, &ChatSearch::onDateSearchFinished, queued);
    }
    m_search->setHistorySource(source);
}

quint64 ChatPageActions::shownServerId(bool largest) const
{
    return largest ? m_stream->newestServerId() : m_stream->oldestServerId();
}

void ChatPageActions::onLinkClicked(const QUrl& url)
{
    ChatWebWidget* view = m_window->chatView();
    // The signal carries only the address, so the message is found from where the mouse is now.
    // The cursor's position is in screen coordinates and has to be mapped to the view before the
    // page is asked.
    const PageHit hit = PageHit::at(view->page()->mainFrame(), view->mapFromGlobal(QCursor::pos()));
    m_files->onLinkClicked(url, hit.messageId);
}
