/*
 * Turns the names of the server's pushes into 32-bit constants at compile time and checks each
 * against a literal hash. PushRouter files its handlers under these values and hashes the "event"
 * string of an incoming push to find one, so the run-time hash of a name must equal the
 * compile-time one. A new push takes an enumerator here and an assertion with its hash below. The
 * names are the protocol's own spelling; the enumerators can be renamed freely, the strings
 * cannot.
 */
#pragma once

#include "protocol/EventHash.h"

#include <cstdint>

// Every push the server sends, by the hash of its "event" name. The values
// are computed from the names; each is checked against the hash the server
// is known to send, so a misspelt name stops the build.
enum class PushEvent : std::uint32_t {
    // Each enumerator has an explicit value, so their order means nothing. One added without an
    // initializer would take the previous value plus one, which is the hash of no name.
    PinSet = eventHash("pin_set"),
    DestructionPinSet = eventHash("destruction_pin_set"),
    DestructionPinDeleted = eventHash("destruction_pin_deleted"),
    // The whole name is hashed, so "pin_deleted" and "destruction_pin_deleted" are unrelated
    // values despite the shared ending, and no prefix or suffix can be matched on a hash.
    PinDeleted = eventHash("pin_deleted"),
    NewDevicesAllowed = eventHash("new_devices_allowed"),
    NewDevicesDisallowed = eventHash("new_devices_disallowed"),
    DeviceOffline = eventHash("device_offline"),
    DeviceOnline = eventHash("device_online"),
    DeviceLoggedIn = eventHash("device_logged_in"),
    DeviceLoggedOut = eventHash("device_logged_out"),
    DeviceLocked = eventHash("device_locked"),
    DeviceUnlocked = eventHash("device_unlocked"),
    DeviceInfoSet = eventHash("device_info_set"),
    DeviceUpdated = eventHash("device_updated"),
    DeviceDeleted = eventHash("device_deleted"),
    NicknameSet = eventHash("nickname_set"),
    // The values are scattered over the 32-bit range: they suit equality tests, switch cases and
    // hash keys, but not array indexes or range checks.
    UserOnline = eventHash("user_online"),
    UserOffline = eventHash("user_offline"),
    UserTrusted = eventHash("user_trusted"),
    SigningKeyUpdated = eventHash("signing_key_updated"),
    UsersAllowedToDisplayImagesFromSet = eventHash("users_allowed_to_display_images_from_set"),
    ContactAdded = eventHash("contact_added"),
    ContactRemoved = eventHash("contact_removed"),
    GroupChatParticipantsJoined = eventHash("group_chat_participants_joined"),
    GroupChatParticipantsLeft = eventHash("group_chat_participants_left"),
    ContactNameSet = eventHash("contact_name_set"),
    ContactMuted = eventHash("contact_muted"),
    ContactUnmuted = eventHash("contact_unmuted"),
    MessagesLifetimeSet = eventHash("messages_lifetime_set"),
    HistoryCleared = eventHash("history_cleared"),
    // Singular and plural matter: sent and edited name one message, while deleted, delivered and
    // read use "messages". A wrong "s" gives another hash, and the assertion below fails.
    MessageSent = eventHash("message_sent"),
    MessageEdited = eventHash("message_edited"),
    MessagesDeleted = eventHash("messages_deleted"),
    MessagesDelivered = eventHash("messages_delivered"),
    MessagesRead = eventHash("messages_read"),
    GotStickers = eventHash("got_stickers"),
    StickersConfigured = eventHash("stickers_configured"),
    // A different push from "device_logged_out", with its own hash and its own handler slot.
    LoggedOut = eventHash("logged_out"),
};

// The hashes the server's pushes are known by.
static_assert(PushEvent::PinSet == PushEvent(0x0789EB17u), "pin_set");
// The cast accepts any 32-bit number because the enum has a fixed underlying type; the text after
// it is merely what the compiler prints when the check fails.
static_assert(PushEvent::DestructionPinSet == PushEvent(0x2E8CAEFCu), "destruction_pin_set");
static_assert(PushEvent::DestructionPinDeleted == PushEvent(0x548FBE01u), "destruction_pin_deleted");
// This hash is above 0x7FFFFFFF, the largest signed 32-bit value, which is why the underlying type
// has to be unsigned.
static_assert(PushEvent::PinDeleted == PushEvent(0x80ADAC06u), "pin_deleted");
static_assert(PushEvent::NewDevicesAllowed == PushEvent(0x1BA01DEAu), "new_devices_allowed");
static_assert(PushEvent::NewDevicesDisallowed == PushEvent(0xB3ED1036u), "new_devices_disallowed");
// Opposite pairs are checked one by one: were the strings of the offline and online enumerators
// swapped, this assertion and the next would both fail, since 0x0FE44A33 and 0xA2864B3F would
// change places.
static_assert(PushEvent::DeviceOffline == PushEvent(0x0FE44A33u), "device_offline");
static_assert(PushEvent::DeviceOnline == PushEvent(0xA2864B3Fu), "device_online");
static_assert(PushEvent::DeviceLoggedIn == PushEvent(0x186F1CCCu), "device_logged_in");
static_assert(PushEvent::DeviceLoggedOut == PushEvent(0x977506B9u), "device_logged_out");
static_assert(PushEvent::DeviceLocked == PushEvent(0x4F1336EAu), "device_locked");
static_assert(PushEvent::DeviceUnlocked == PushEvent(0x877B7541u), "device_unlocked");
static_assert(PushEvent::DeviceInfoSet == PushEvent(0xB94E2503u), "device_info_set");
static_assert(PushEvent::DeviceUpdated == PushEvent(0xCE3DB0F3u), "device_updated");
static_assert(PushEvent::DeviceDeleted == PushEvent(0xF655E291u), "device_deleted");
static_assert(PushEvent::NicknameSet == PushEvent(0x1B16BEAEu), "nickname_set");
static_assert(PushEvent::UserOnline == PushEvent(0x6B83C820u), "user_online");
static_assert(PushEvent::UserOffline == PushEvent(0x2D25C2B6u), "user_offline");
static_assert(PushEvent::UserTrusted == PushEvent(0x44892B9Au), "user_trusted");
static_assert(PushEvent::SigningKeyUpdated == PushEvent(0xFE55DAD0u), "signing_key_updated");
static_assert(PushEvent::UsersAllowedToDisplayImagesFromSet == PushEvent(0x6CDAD0DEu), "users_allowed_to_display_images_from_set");
static_assert(PushEvent::ContactAdded == PushEvent(0xF82F858Eu), "contact_added");
static_assert(PushEvent::ContactRemoved == PushEvent(0x26739700u), "contact_removed");
static_assert(PushEvent::GroupChatParticipantsJoined == PushEvent(0x1B6ED4B6u), "group_chat_participants_joined");
static_assert(PushEvent::GroupChatParticipantsLeft == PushEvent(0x787BF83Eu), "group_chat_participants_left");
static_assert(PushEvent::ContactNameSet == PushEvent(0xBA81CDC0u), "contact_name_set");
static_assert(PushEvent::ContactMuted == PushEvent(0xC1428E8Bu), "contact_muted");
static_assert(PushEvent::ContactUnmuted == PushEvent(0x75069C5Eu), "contact_unmuted");
static_assert(PushEvent::MessagesLifetimeSet == PushEvent(0x959C4A7Eu), "messages_lifetime_set");
static_assert(PushEvent::HistoryCleared == PushEvent(0xE7934234u), "history_cleared");
static_assert(PushEvent::MessageSent == PushEvent(0x613EC3C3u), "message_sent");
static_assert(PushEvent::MessageEdited == PushEvent(0xAE0B265Cu), "message_edited");
static_assert(PushEvent::MessagesDeleted == PushEvent(0x78E77917u), "messages_deleted");
static_assert(PushEvent::MessagesDelivered == PushEvent(0xA7A51322u), "messages_delivered");
static_assert(PushEvent::MessagesRead == PushEvent(0xC7597836u), "messages_read");
static_assert(PushEvent::GotStickers == PushEvent(0xD37AF6DEu), "got_stickers");
static_assert(PushEvent::StickersConfigured == PushEvent(0xE29F1186u), "stickers_configured");
// Nothing links the two lists, so an enumerator added without an assertion would compile with its
// spelling unchecked.
static_assert(PushEvent::LoggedOut == PushEvent(0xE825A488u), "logged_out");
