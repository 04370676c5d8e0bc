/*
 * Plays short event sounds through whichever player sits in a process-wide slot; the free
 * functions only forward to it. The libcanberra player first settles what happens to a sound still
 * playing, then turns the request into one property, a file path or a theme event id, and starts
 * it under the shared sound id. Its queries and cancellations use that same id.
 */
#include "Sound.h"
#include "ServiceSlot.h"

#include "rtl/SysUtils.h"

#include <QtDebug>

#include <canberra.h>

namespace {

class TSilentPlayer : public ISoundPlayer
{
public:
    bool PlaySound(const std::string&, uint32_t) override { return false; }
    bool IsPlaying() override { return false; }
    void StopSound() override {}
};

// All of the program's sounds share one id, so "is one still playing" is one question.
constexpr uint32_t EventSoundId = 1;

} // namespace

void SetSoundPlayer(std::shared_ptr<ISoundPlayer> player)
{
    ServiceSlot<ISoundPlayer, TSilentPlayer>().Set(std::move(player));
}

ISoundPlayer& SoundPlayer()
{
    return ServiceSlot<ISoundPlayer, TSilentPlayer>().Get();
}

bool PlaySound(const std::string& sound, uint32_t flags)
{
    return SoundPlayer().PlaySound(sound, flags);
}

bool SoundPlaying()
{
    return SoundPlayer().IsPlaying();
}

void StopSound()
{
    SoundPlayer().StopSound();
}

std::string SoundThemeEventId(const std::string& alias)
{
    static const struct
    {
        const char* Alias;
        const char* EventId;
    } Table[] = {{"systemdefault", "bell"},
                 {"systemasterisk", "dialog-information"},
                 {"systemexclamation", "dialog-warning"},
                 {"systemhand", "dialog-error"},
                 {"systemquestion", "dialog-question"}};
    // Only the input is folded, so aliases in the table must be lower case: "SystemHand" becomes
    // "systemhand" and yields "dialog-error".
    const std::string folded = LowerCase(alias);
    for (const auto& row : Table)
        if (folded == row.Alias)
            return row.EventId;
    return {};
}

// ---- TCanberraSoundPlayer ---------------------------------------------------

TCanberraSoundPlayer::TCanberraSoundPlayer()
{
    if (const int error = ca_context_create(&FContext); error != CA_SUCCESS) {
        qWarning("Sounds are off: %s", ca_strerror(error));
        // A null context marks the player as off: PlaySound and IsPlaying then answer false and
        // StopSound does nothing.
        FContext = nullptr;
        return;
    }
    ca_context_change_props(FContext, CA_PROP_APPLICATION_NAME, "Kestrix", CA_PROP_APPLICATION_ID,
                            "org.kestrix.Kestrix", nullptr);
}

TCanberraSoundPlayer::~TCanberraSoundPlayer()
{
    if (FContext)
        ca_context_destroy(FContext);
}

bool TCanberraSoundPlayer::PlaySound(const std::string& sound, uint32_t flags)
{
    if (!FContext || sound.empty())
        return false;
    if (flags & SND_NOSTOP) {
        if (IsPlaying())
            return false;
    } else {
        StopSound();
    }
    if (flags & SND_FILENAME)
        return Play(CA_PROP_MEDIA_FILENAME, sound);
    // Without SND_FILENAME the name is taken as an alias, whether or not SND_ALIAS is set. By now
    // a sound that was playing has been cancelled, even if the alias proves unknown.
    const std::string eventId = SoundThemeEventId(sound);
    return !eventId.empty() && Play(CA_PROP_EVENT_ID, eventId);
}

bool TCanberraSoundPlayer::IsPlaying()
{
    // The mutex is not recursive. PlaySound calls IsPlaying, StopSound and Play, which each lock
    // for themselves, so it must not hold the lock around them.
    std::lock_guard<std::mutex> lock(FLock);
    int playing = 0;
    return FContext && ca_context_playing(FContext, EventSoundId, &playing) == CA_SUCCESS && playing != 0;
}

void TCanberraSoundPlayer::StopSound()
{
    std::lock_guard<std::mutex> lock(FLock);
    if (FContext)
        ca_context_cancel(FContext, EventSoundId);
}

bool TCanberraSoundPlayer::Play(const char* property, const std::string& value)
{
    ca_proplist* props = nullptr;
    if (ca_proplist_create(&props) != CA_SUCCESS)
        return false;
    ca_proplist_sets(props, property, value.c_str());
    // Compared as strings, since comparing two char pointers would test addresses and not text.
    if (property == std::string(CA_PROP_MEDIA_FILENAME))
        ca_proplist_sets(props, CA_PROP_CANBERRA_CACHE_CONTROL, "volatile");
    int error;
    {
        std::lock_guard<std::mutex> lock(FLock);
        // No callback is passed, so the end of a sound is learned only by asking IsPlaying.
        error = ca_context_play_full(FContext, EventSoundId, props, nullptr, nullptr);
    }
    ca_proplist_destroy(props);
    return error == CA_SUCCESS;
}

// ---- TRecordingSoundPlayer --------------------------------------------------

bool TRecordingSoundPlayer::PlaySound(const std::string& sound, uint32_t flags)
{
    // A request never changes Playing or Stops here, even one that would cut off a sound in the
    // real player; the test sets Playing itself.
    const bool dropped = Playing && (flags & SND_NOSTOP) != 0;
    FRequests.push_back({sound, flags, dropped});
    return Result && !dropped;
}

void TRecordingSoundPlayer::StopSound()
{
    Playing = false;
    ++Stops;
}
