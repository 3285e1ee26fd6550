// Script of the conversation page. The program never writes markup into the
// page: it calls the functions below, which build every element through the
// DOM, so no message text is ever parsed as HTML. Calls into the program go
// through the object "ChatWindow" that the window adds to the page.
// ES5 only: the page runs in an older WebKit.

var lastScrollPosition = 0;
var wasScrollAtEnd = true;
var searchMode = false;
// False while newer messages than the page's last one were left off it.
var pageAtNewest = true;
var currentVoiceMessage = null;
var oldPageWidth = window.innerWidth;
var oldpageHeight = window.innerHeight;
var topVisibleElement = null;
var currentElements = [];
// Local ids of shown messages whose signature could not be verified.
var unverifiedMessages = {};
var tooltipTexts = {
    warning: "Authenticity of this message is not guaranteed because it is not signed or has incorrect signature",
    error: "Error: message not sent"
};

var STATUS_ERROR = -1;
var LINK_PATTERN = "(http://|https://|ftp://|ftps://|magnet:)" +
    "[A-Za-z0-9_\u0410-\u042F\u0401\u0430-\u044F\u0451\\-./?&;=%:!'{}@,+#$\\[\\]()|*^~]+";
var STICKER_PATTERN = /^\*\*([0-9]+)-([0-9]+)\*\*$/;

// ---- helpers ----

function byId(id) {
    return document.getElementById(String(id));
}

function documentHeight() {
    return Math.max(document.body.scrollHeight, document.documentElement.scrollHeight);
}

function scrollTop() {
    return document.body.scrollTop || document.documentElement.scrollTop || 0;
}

function setScrollTop(value) {
    document.body.scrollTop = value;
    document.documentElement.scrollTop = value;
}

function scrollToEnd() {
    setScrollTop(documentHeight());
}

function hasClass(element, name) {
    return element && element.nodeType === 1 &&
        (" " + (element.getAttribute("class") || "") + " ").indexOf(" " + name + " ") >= 0;
}

function makeElement(tag, className) {
    var e = document.createElement(tag);
    if (className !== undefined)
        e.setAttribute("class", className);
    return e;
}

function twoDigits(n) {
    return (n < 10 ? "0" : "") + n;
}

// "mm:ss" of a duration in milliseconds (minutes modulo 60, seconds truncated).
function durationText(ms) {
    var seconds = Math.floor(ms / 1000);
    return twoDigits(Math.floor(seconds / 60) % 60) + ":" + twoDigits(seconds % 60);
}

function getSrcByStatus(status) {
    switch (Number(status)) {
    case 2: return "qrc:/html/img/sending.png";
    case 3: return "qrc:/html/img/sent.png";
    case 4: return "qrc:/html/img/delivered.png";
    case 5: return "qrc:/html/img/read.png";
    case STATUS_ERROR: return "qrc:/html/img/error.png";
    default: return "qrc:/html/img/sending.png";
    }
}

function setTooltipTexts(warning, error) {
    tooltipTexts.warning = warning;
    tooltipTexts.error = error;
}

function makeTooltip(kind) {
    var tip = makeElement("div", "tooltip");
    tip.setAttribute("data-kind", kind);
    var icon = makeElement("img", "nondraggable");
    icon.setAttribute("style", "float: right; height:16px;");
    icon.setAttribute("src", "qrc:/html/img/" + kind + ".png");
    var text = makeElement("span", "tooltiptext");
    text.appendChild(document.createTextNode(tooltipTexts[kind]));
    tip.appendChild(icon);
    tip.appendChild(text);
    return tip;
}

// The mark after the status image: the error mark for a failed send, else the
// warning for an unverified message, else none. The two never stand together.
function updateTooltip(block, status) {
    var statusImage = byId("s" + block.id);
    if (!statusImage)
        return;
    var kind = Number(status) === STATUS_ERROR ? "error" : (unverifiedMessages[block.id] ? "warning" : "");
    var old = statusImage.nextSibling;
    if (old && hasClass(old, "tooltip")) {
        if (old.getAttribute("data-kind") === kind)
            return;
        block.removeChild(old);
    }
    if (kind)
        block.insertBefore(makeTooltip(kind), statusImage.nextSibling);
}

function makeMessageBlock(kind, id, datetime, status, showStatus) {
    var block = makeElement("div", "message " + kind);
    block.setAttribute("id", String(id));
    var time = makeElement("div", "time");
    time.setAttribute("data-content", datetime);
    block.appendChild(time);
    var image = makeElement("img", "status nondraggable");
    image.setAttribute("id", "s" + id);
    if (showStatus)
        image.setAttribute("src", getSrcByStatus(status));
    else
        image.setAttribute("style", "display: none;");
    block.appendChild(image);
    return block;
}

function makeEditedMark() {
    var mark = makeElement("img", "edited nondraggable");
    mark.setAttribute("src", "qrc:/html/img/edited.png");
    return mark;
}

// ---- message bodies ----

function createSticker(textElement, text, packId, stickerId) {
    var holder = makeElement("div", "sticker");
    var image = makeElement("img", "sticker_image");
    image.onerror = function () {
        if (holder.parentNode)
            holder.parentNode.replaceChild(document.createTextNode(text), holder);
    };
    image.onload = function () { handleImageLoad(image); };
    image.setAttribute("src", ChatWindow.getStickerPath(packId, stickerId));
    if (!image.complete) {
        image.style.display = "none";
        image.setAttribute("data-is-block", "true");
    }
    holder.appendChild(image);
    textElement.appendChild(holder);
}

function createLink(textElement, url, id, number) {
    var anchor = makeElement("a");
    anchor.setAttribute("href", url);
    anchor.setAttribute("class", "link");
    anchor.setAttribute("id", "a" + id + "_" + number);
    var src = "";
    if (ChatWindow.displayLinkImage(Number(id)))
        src = ChatWindow.checkImage(url, Number(id), number) || "";
    if (src) {
        anchor.setAttribute("class", "file_link");
        anchor.appendChild(makePreview(src, true));
    } else {
        anchor.appendChild(document.createTextNode(url));
    }
    textElement.appendChild(anchor);
}

function createElementForText(textElement, text, id) {
    text = String(text);
    var sticker = STICKER_PATTERN.exec(text);
    if (sticker) {
        createSticker(textElement, text, sticker[1], sticker[2]);
        return;
    }
    var pattern = new RegExp(LINK_PATTERN, "gi");
    var position = 0;
    var number = 0;
    var match;
    while ((match = pattern.exec(text)) !== null) {
        if (match.index > position)
            textElement.appendChild(document.createTextNode(text.substring(position, match.index)));
        createLink(textElement, match[0], id, number);
        number += 1;
        position = match.index + match[0].length;
    }
    if (position < text.length || position === 0)
        textElement.appendChild(document.createTextNode(text.substring(position)));
}

function makePreview(src, isLink) {
    var image = makeElement("img", "photo_preview");
    image.onload = function () { handleImageLoad(image); };
    if (isLink)
        image.onerror = function () { onImageLinkError(image); };
    image.setAttribute("src", src);
    if (!image.complete)
        image.style.display = "none";
    return image;
}

function makeVoiceElement(filePath, duration, svg) {
    var voice = makeElement("div", "voice_message");
    voice.setAttribute("data-source", filePath);
    voice.setAttribute("data-duration", String(duration));
    var button = makeElement("img", "play_button");
    button.setAttribute("src", "qrc:/html/img/play.png");
    var bar = makeElement("div", "progress");
    bar.setAttribute("draggable", "false");
    bar.setAttribute("data-duration", String(duration));
    bar.setAttribute("style", "-webkit-mask-image: url('data:image/svg+xml;utf8," + encodeURI(svg) + "');");
    bar.appendChild(makeElement("div", "progress_child"));
    var time = makeElement("div");
    time.appendChild(document.createTextNode(durationText(duration)));
    voice.appendChild(button);
    voice.appendChild(bar);
    voice.appendChild(time);
    return voice;
}

// A "?" or "#" in a file name stays part of the path, not a query or fragment.
function fileHref(filePath, text) {
    var path = encodeURI(filePath).replace(/\?/g, "%3F").replace(/#/g, "%23");
    return "file:///" + path + "?filetext=" + encodeURIComponent(text);
}

function setProgressText(anchor, text) {
    var spans = anchor.getElementsByClassName("f_progress");
    if (spans.length === 0)
        throw new Error("no progress text in f" + anchor.id);
    spans[0].textContent = "\n" + text;
}

// ---- appending ----

function appendTextMessage(text, datetime, status, is_from_me, id, is_system, is_editing, is_edited, is_verified) {
    var kind = is_system ? "sys" : (is_from_me ? (is_editing ? "to editing" : "to") : "from");
    var block = makeMessageBlock(kind, id, datetime, status, is_from_me && !is_system);
    if (is_verified === false && !is_system)
        unverifiedMessages[String(id)] = true;
    var tipKind = (is_from_me && Number(status) === STATUS_ERROR) ? "error"
        : (unverifiedMessages[String(id)] ? "warning" : "");
    if (tipKind)
        block.appendChild(makeTooltip(tipKind));
    var textElement = makeElement("div", is_system ? "text system" : "text");
    createElementForText(textElement, text, id);
    if (is_edited)
        textElement.appendChild(makeEditedMark());
    block.appendChild(textElement);
    currentElements.push(block);
}

function appendFileMessage(filename, datetime, status, is_from_me, id, is_transfering, progressAdditionalText,
                           progress, errorMessage, text, fileIcon, filePath, fileImage, display_voice, duration,
                           svg, fileErrorString) {
    var block = makeMessageBlock(is_from_me ? "to" : "from", id, datetime, status, is_from_me);
    var textElement = makeElement("div", "text");
    var anchor = makeElement("a");
    anchor.setAttribute("class", fileErrorString ? "file_link red" : "file_link");
    anchor.setAttribute("id", "f" + id);
    anchor.setAttribute("href", fileHref(filePath, text));
    if (fileImage) {
        anchor.appendChild(makePreview(fileImage, false));
    } else if (display_voice) {
        anchor.appendChild(makeVoiceElement(filePath, duration, svg));
    } else {
        var icon = makeElement("img", "file_icon");
        icon.setAttribute("src", "qrc" + fileIcon);
        var file = makeElement("div", "file");
        var name = makeElement("span");
        name.appendChild(document.createTextNode(filename));
        var state = makeElement("span", "f_progress");
        var stateText;
        if (fileErrorString)
            stateText = fileErrorString;
        else if (!is_transfering && progressAdditionalText && progress < 100)
            stateText = "[" + progressAdditionalText + "]";
        else
            stateText = "[" + progress + "%]";
        state.appendChild(document.createTextNode("\n" + stateText));
        file.appendChild(name);
        file.appendChild(state);
        anchor.appendChild(icon);
        anchor.appendChild(file);
    }
    textElement.appendChild(anchor);
    block.appendChild(textElement);
    currentElements.push(block);
}

function appendDateLine(datestr) {
    var line = makeElement("div", "date");
    var span = makeElement("span");
    span.textContent = datestr;
    line.appendChild(span);
    currentElements.push(line);
}

function appendUserName(username, userid) {
    var anchor = makeElement("a");
    anchor.setAttribute("href", "user/" + userid);
    anchor.setAttribute("class", "name_in_chat");
    anchor.appendChild(document.createTextNode(username + ":"));
    currentElements.push(anchor);
}

function takePending() {
    var fragment = document.createDocumentFragment();
    for (var i = 0; i < currentElements.length; ++i)
        fragment.appendChild(currentElements[i]);
    currentElements = [];
    return fragment;
}

function appendMessages(scrollDown) {
    if (currentElements.length > 0)
        document.body.appendChild(takePending());
    if (wasScrollAtEnd || scrollDown) {
        scrollToEnd();
        wasScrollAtEnd = true;
    }
    currentElements = [];
}

// At once, not on a later turn: what the window sends next (a live message
// and its appendMessages, a removal, a cut of the top) finds the batch in
// place rather than taking it to the bottom or missing its blocks. Reading
// the height lays the page out first.
function prependMessages() {
    if (currentElements.length === 0)
        return;
    var oldHeight = documentHeight();
    var body = document.body;
    while (body.firstChild && !hasClass(body.firstChild, "message"))
        body.removeChild(body.firstChild);
    body.insertBefore(takePending(), body.firstChild);
    setScrollTop(scrollTop() + documentHeight() - oldHeight);
}

// ---- updates ----

function setMessageStatus(id, status, retried) {
    var image = byId("s" + id);
    if (!image) {
        if (!retried)
            setTimeout(function () { setMessageStatus(id, status, true); }, 0);
        return;
    }
    image.setAttribute("src", getSrcByStatus(status));
    updateTooltip(image.parentNode, status);
}

function setMessageEditing(id, is_editing) {
    var block = byId(id);
    if (block)
        block.setAttribute("class", "message to " + (is_editing ? "editing" : ""));
}

// unverified (optional): whether the new text carries no valid signature of
// its sender; the warning mark follows it.
function setMessageEdited(id, newtext, unverified) {
    try {
        var block = byId(id);
        if (unverified !== undefined) {
            if (unverified)
                unverifiedMessages[String(id)] = true;
            else
                delete unverifiedMessages[String(id)];
            updateTooltip(block, 0);
        }
        var textElement = block.getElementsByClassName("text")[0];
        var oldHeight = documentHeight();
        while (textElement.firstChild)
            textElement.removeChild(textElement.firstChild);
        createElementForText(textElement, newtext, id);
        textElement.appendChild(makeEditedMark());
        if (wasScrollAtEnd) {
            scrollToEnd();
        } else if (textElement.getBoundingClientRect().top < 0) {
            setScrollTop(scrollTop() + documentHeight() - oldHeight);
        }
    } catch (e) {
        // the block is gone: nothing to show
    }
}

function isNameLine(e) { return hasClass(e, "name_in_chat"); }
function isDateLine(e) { return hasClass(e, "date"); }

function removeMessageFromDocument(id) {
    var block = byId(id);
    if (!block)
        return;
    var before = block.previousElementSibling;
    var after = block.nextElementSibling;
    block.parentNode.removeChild(block);
    delete unverifiedMessages[String(id)];
    if (!before)
        return;
    if (isNameLine(before) && (!after || isDateLine(after) || isNameLine(after) ||
                               hasClass(after, "to") || hasClass(after, "sys"))) {
        var nameLine = before;
        before = nameLine.previousElementSibling;
        nameLine.parentNode.removeChild(nameLine);
    }
    if (before && isDateLine(before)) {
        var next = before.nextElementSibling;
        if (!next || isDateLine(next))
            before.parentNode.removeChild(before);
    }
}

// The history was cleared up to a message: everything above its block goes,
// and the block itself when inclusive. A kept block keeps the date and name
// lines right above it.
function removeMessagesUpTo(id, inclusive) {
    var block = byId(id);
    if (!block || block.parentNode !== document.body)
        return;
    var keepFrom = block;
    if (inclusive) {
        keepFrom = block.nextSibling;
    } else {
        while (keepFrom.previousSibling &&
               (isDateLine(keepFrom.previousSibling) || isNameLine(keepFrom.previousSibling)))
            keepFrom = keepFrom.previousSibling;
    }
    var body = document.body;
    while (body.firstChild && body.firstChild !== keepFrom) {
        var gone = body.firstChild;
        if (gone.nodeType === 1 && gone.id)
            delete unverifiedMessages[gone.id];
        body.removeChild(gone);
    }
}

// The page keeps a window of the newest messages; older ones leave the top
// as new ones come, and come back from the history when scrolled to. The
// block keeps its day's date line and, in a group, its sender's name line;
// what is on screen stays where it is.
function dropMessagesAbove(id) {
    var block = byId(id);
    if (!block || block.parentNode !== document.body)
        return;
    var nameLine = null;
    var dateLine = null;
    var e = block.previousSibling;
    while (e && hasClass(block, "from") && hasClass(e, "from"))
        e = e.previousSibling;
    if (e && hasClass(block, "from") && isNameLine(e))
        nameLine = e;
    for (; e && !dateLine; e = e.previousSibling) {
        if (isDateLine(e))
            dateLine = e;
    }
    var oldHeight = documentHeight();
    var body = document.body;
    while (body.firstChild && body.firstChild !== block) {
        var gone = body.removeChild(body.firstChild);
        if (gone.nodeType === 1 && gone.id)
            delete unverifiedMessages[gone.id];
    }
    if (dateLine)
        body.insertBefore(dateLine, block);
    if (nameLine)
        body.insertBefore(nameLine, block);
    if (wasScrollAtEnd)
        scrollToEnd();
    else
        setScrollTop(scrollTop() - (oldHeight - documentHeight()));
}

// Scrolled up into the history: the newest messages leave the bottom, and
// the page no longer ends at the chat's newest message until paging down
// brings it back (setPageAtNewest).
function dropMessagesBelow(id) {
    var block = byId(id);
    if (!block || block.parentNode !== document.body)
        return;
    while (block.nextSibling) {
        var gone = block.parentNode.removeChild(block.nextSibling);
        if (gone.nodeType === 1 && gone.id)
            delete unverifiedMessages[gone.id];
    }
    pageAtNewest = false;
    wasScrollAtEnd = false;
}

function setPageAtNewest(value) {
    pageAtNewest = value;
}

function selectMessage(msgId) {
    var block = byId(msgId);
    if (!block)
        return;
    var textElement = block.getElementsByClassName("text")[0];
    var range = document.createRange();
    range.selectNodeContents(textElement);
    var selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
}

function setSearchMode(enable) {
    searchMode = enable;
    if (enable)
        wasScrollAtEnd = false;
}

// progressText: "33%", or with the state of the transfer beside it.
function updateFileProgress(id, progressText) {
    try {
        var anchor = byId("f" + id);
        anchor.setAttribute("class", "file_link");
        setProgressText(anchor, "[" + progressText + "]");
    } catch (e) {
        console.log("updateFileProgress: " + e);
    }
}

function updateFileMessageData(old_id, new_id, filepath, text, progress) {
    try {
        var block = byId(old_id);
        var image = byId("s" + old_id);
        var anchor = byId("f" + old_id);
        block.setAttribute("id", String(new_id));
        if (unverifiedMessages[String(old_id)]) {
            delete unverifiedMessages[String(old_id)];
            unverifiedMessages[String(new_id)] = true;
        }
        image.setAttribute("id", "s" + new_id);
        anchor.setAttribute("id", "f" + new_id);
        if (filepath)
            anchor.setAttribute("href", fileHref(filepath, text));
        setProgressText(anchor, "[" + progress + "%]");
    } catch (e) {
        // a block without a progress text keeps the other changes
    }
}

function emptyElement(element) {
    while (element.firstChild)
        element.removeChild(element.firstChild);
}

function setVoiceMessage(id, duration, svg, filePath) {
    var anchor = byId("f" + id);
    if (!anchor)
        return;
    var oldHeight = documentHeight();
    emptyElement(anchor);
    anchor.appendChild(makeVoiceElement(filePath, duration, svg));
    correctScroll(anchor, oldHeight);
}

function setImageForFile(id, src) {
    var anchor = byId("f" + id);
    if (!src || !anchor)
        return;
    var oldHeight = documentHeight();
    emptyElement(anchor);
    correctScroll(anchor, oldHeight);
    oldHeight = documentHeight();
    var image = makePreview(src, false);
    anchor.appendChild(image);
    if (image.complete)
        correctScroll(anchor, oldHeight);
}

function setImageForLink(id, number, src) {
    var anchor = byId("a" + id + "_" + number);
    if (!anchor)
        return;
    if (!src)
        src = "error";
    anchor.setAttribute("class", "file_link");
    var images = anchor.getElementsByClassName("photo_preview");
    var image;
    if (images.length > 0) {
        image = images[0];
        image.setAttribute("src", src);
        if (!image.complete)
            image.style.display = "none";
    } else {
        image = makePreview(src, true);
        anchor.appendChild(image);
    }
    if (image.complete) {
        var oldHeight = documentHeight();
        hideSpinner(anchor);
        correctScroll(anchor, oldHeight);
    }
}

function hideSpinner(parent) {
    var spinners = parent.getElementsByClassName("lds-spinner");
    for (var i = 0; i < spinners.length; ++i)
        spinners[i].style.display = "none";
}

function setLoaderForLink(id, number) {
    var anchor = byId("a" + id + "_" + number);
    if (!anchor)
        return;
    anchor.setAttribute("class", "file_link");
    var oldHeight = documentHeight();
    emptyElement(anchor);
    correctScroll(anchor, oldHeight);
    oldHeight = documentHeight();
    var spinners = anchor.getElementsByClassName("lds-spinner");
    if (spinners.length > 0) {
        spinners[0].style.display = "";
    } else {
        var spinner = makeElement("div", "lds-spinner");
        for (var i = 0; i < 12; ++i)
            spinner.appendChild(makeElement("div"));
        anchor.appendChild(spinner);
    }
    correctScroll(anchor, oldHeight);
}

function handleImageLoad(image) {
    var oldHeight = documentHeight();
    image.style.display = image.getAttribute("data-is-block") ? "" : "block";
    if (image.parentNode)
        hideSpinner(image.parentNode);
    correctScroll(image, oldHeight);
}

function onImageLinkError(image) {
    var anchor = image.parentNode;
    if (!anchor)
        return;
    var oldHeight = documentHeight();
    anchor.setAttribute("class", "link");
    anchor.replaceChild(document.createTextNode(anchor.getAttribute("href")), image);
    hideSpinner(anchor);
    correctScroll(anchor, oldHeight);
}

function onStickerLoaded(element) {
}

function onFileError(id, message) {
    try {
        var anchor = byId("f" + id);
        anchor.setAttribute("class", "file_link red");
        setProgressText(anchor, message);
    } catch (e) {
        console.log("onFileError: " + e);
    }
}

function setDarkModeEnabled(value) {
    var sheet = byId("dark-style");
    if (sheet)
        sheet.disabled = !value;
}

function correctScroll(element, oldHeight) {
    var change = documentHeight() - oldHeight;
    if (change === 0)
        return;
    if (wasScrollAtEnd) {
        scrollToEnd();
        return;
    }
    var top = element.getBoundingClientRect().top;
    if (top >= window.innerHeight)
        return;
    if (top < 0) {
        setScrollTop(scrollTop() + change);
        return;
    }
    var selection = window.getSelection();
    if (selection.type !== "Range" || !selection.anchorNode)
        return;
    var holder = selection.anchorNode.previousSibling || selection.anchorNode.parentNode;
    if (holder && holder.getBoundingClientRect && top < holder.getBoundingClientRect().bottom)
        setScrollTop(scrollTop() + change);
}

// ---- voice messages ----

function voiceParts(voice) {
    return {
        button: voice.getElementsByClassName("play_button")[0],
        bar: voice.getElementsByClassName("progress")[0],
        child: voice.getElementsByClassName("progress_child")[0],
        time: voice.lastChild
    };
}

function setVoiceMessageProgress(element, progress) {
    var parts = voiceParts(element);
    var duration = Number(element.getAttribute("data-duration"));
    parts.child.style.width = (progress * 100) + "%";
    parts.time.textContent = durationText(duration * (1 - progress));
}

function audioProgressChangeHandler(newpos, duration) {
    if (!currentVoiceMessage)
        return;
    if (newpos >= duration) {
        voiceParts(currentVoiceMessage).button.setAttribute("src", "qrc:/html/img/play.png");
        setVoiceMessageProgress(currentVoiceMessage, 0);
    } else {
        setVoiceMessageProgress(currentVoiceMessage, newpos / duration);
    }
}

function voiceMessageId(voice) {
    var anchor = voice.parentNode;
    return anchor && anchor.id ? anchor.id.substring(1) : "";
}

function playVoiceMessage(element, pos) {
    element.setAttribute("data-started", "true");
    if (ChatWindow.isPlaying() && element === currentVoiceMessage) {
        ChatWindow.pauseAudio();
        voiceParts(element).button.setAttribute("src", "qrc:/html/img/play.png");
        return;
    }
    if (currentVoiceMessage && currentVoiceMessage !== element)
        voiceParts(currentVoiceMessage).button.setAttribute("src", "qrc:/html/img/play.png");
    currentVoiceMessage = element;
    // Shown playing before the call: a player that cannot play reports the message stopped during it.
    var button = voiceParts(element).button;
    button.setAttribute("src", "qrc:/html/img/pause.png");
    setVoiceMessageProgress(element, pos);
    var problem = ChatWindow.playAudio(element.getAttribute("data-source"), voiceMessageId(element), pos);
    setVoiceProblem(element, problem);
}

// Why a voice message does not play: in a line right under it, where the
// click was, and as the play button's tooltip. An empty text (it plays)
// takes both away.
function setVoiceProblem(voice, problem) {
    var button = voiceParts(voice).button;
    var anchor = voice.parentNode;
    var next = anchor ? anchor.nextSibling : null;
    var note = next && hasClass(next, "voice_problem") ? next : null;
    var oldHeight = documentHeight();
    if (!problem) {
        button.removeAttribute("title");
        if (note)
            note.parentNode.removeChild(note);
    } else {
        button.setAttribute("src", "qrc:/html/img/play.png");
        button.setAttribute("title", problem);
        if (!note && anchor && anchor.parentNode) {
            note = makeElement("div", "voice_problem");
            anchor.parentNode.insertBefore(note, next);
        }
        if (note)
            note.textContent = problem;
    }
    correctScroll(anchor || voice, oldHeight);
}

// The player gave up on the message it was playing.
function voicePlayFailed(problem) {
    if (currentVoiceMessage)
        setVoiceProblem(currentVoiceMessage, problem);
}

function barFraction(bar, pageX) {
    var left = bar.getBoundingClientRect().left + window.pageXOffset;
    var fraction = (pageX - left) / bar.offsetWidth;
    return Math.max(0, Math.min(1, fraction));
}

function onceOnMouseUp(handler) {
    var listener = function (event) {
        document.removeEventListener("mouseup", listener, false);
        handler(event);
    };
    document.addEventListener("mouseup", listener, false);
}

function onBarPressed(voice, bar) {
    if (!voice.getAttribute("data-started")) {
        onceOnMouseUp(function () { playVoiceMessage(voice, 0); });
        return;
    }
    var wasPlaying = false;
    var move = function (event) {
        if (!ChatWindow.isStopped() && voice === currentVoiceMessage) {
            wasPlaying = wasPlaying || ChatWindow.isPlaying();
            ChatWindow.stopAudio();
            setVoiceMessageProgress(voice, barFraction(bar, event.pageX));
        }
    };
    document.addEventListener("mousemove", move, false);
    onceOnMouseUp(function (event) {
        document.removeEventListener("mousemove", move, false);
        var fraction = barFraction(bar, event.pageX);
        if (wasPlaying)
            ChatWindow.playAudio(voice.getAttribute("data-source"), voiceMessageId(voice), fraction);
        else if (voice === currentVoiceMessage)
            ChatWindow.seekAudio(fraction);
        setVoiceMessageProgress(voice, fraction);
    });
}

function onMousePressed(event) {
    var target = event.target;
    if (hasClass(target, "play_button")) {
        var voice = target.parentNode;
        onceOnMouseUp(function () {
            var parts = voiceParts(voice);
            playVoiceMessage(voice, parts.child.offsetWidth / parts.bar.offsetWidth);
        });
        return;
    }
    var bar = hasClass(target, "progress") ? target : (hasClass(target, "progress_child") ? target.parentNode : null);
    if (bar)
        onBarPressed(bar.parentNode, bar);
}

// ---- scrolling and resizing ----

function rememberView() {
    lastScrollPosition = scrollTop();
    topVisibleElement = document.elementFromPoint(0, 1);
}

function onScrolled() {
    var top = scrollTop();
    var maxTop = documentHeight() - window.innerHeight;
    ChatWindow.onScrollPositionChanged(top, lastScrollPosition, maxTop);
    if (!searchMode && pageAtNewest)
        wasScrollAtEnd = top + window.innerHeight + 30 >= documentHeight();
    rememberView();
}

function onResized() {
    var width = window.innerWidth;
    var height = window.innerHeight;
    if (width === oldPageWidth && height !== oldpageHeight) {
        setScrollTop(lastScrollPosition + oldpageHeight - height);
    } else if (width !== oldPageWidth) {
        if (wasScrollAtEnd)
            scrollToEnd();
        else if (topVisibleElement && topVisibleElement.scrollIntoView)
            topVisibleElement.scrollIntoView(true);
    }
    oldPageWidth = width;
    oldpageHeight = height;
    rememberView();
}

// A mark's text opens below the mark, or above it when the window has no
// room below and has room above: the last message's stays in sight.
function placeTooltip(tip) {
    var text = tip.getElementsByClassName("tooltiptext")[0];
    if (!text)
        return;
    text.style.display = "block";
    var height = text.offsetHeight;
    text.style.display = "";
    var mark = tip.getBoundingClientRect();
    var up = mark.bottom + height + 4 > window.innerHeight && mark.top - height - 4 >= 0;
    if (up !== hasClass(tip, "up"))
        tip.setAttribute("class", up ? "tooltip up" : "tooltip");
}

function onMouseOver(event) {
    var target = event.target;
    while (target && target.nodeType === 1 && !hasClass(target, "tooltip"))
        target = target.parentNode;
    if (hasClass(target, "tooltip"))
        placeTooltip(target);
}

function initListeners() {
    document.addEventListener("mousedown", onMousePressed, false);
    document.addEventListener("mouseover", onMouseOver, false);
    window.addEventListener("scroll", onScrolled, false);
    window.addEventListener("resize", onResized, false);
}

initListeners();
