#include "Sound.h"
#include "ServiceSlot.h"

#include "rtl/SysUtils.h"

#include <QtDebug>

#include <canberra.h>

#include <chrono>
#include <condition_variable>

namespace {

class TSilentPlayer : public ISoundPlayer
{
public:
    bool PlaySound(const std::string&, uint32_t) override { return false; }
};

// All of the program's sounds share one id, so "is one still playing" is one question.
constexpr uint32_t EventSoundId = 1;
// A sound played for the Test button is waited for, but never for ever.
constexpr auto LongestWait = std::chrono::minutes(2);

struct TFinishWait
{
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    int Error = CA_SUCCESS;
};

// libcanberra calls this on its own thread; it owns the shared pointer it is given.
void Finished(ca_context*, uint32_t, int error, void* userdata)
{
    auto* wait = static_cast<std::shared_ptr<TFinishWait>*>(userdata);
    {
        std::lock_guard<std::mutex> lock((*wait)->Lock);
        (*wait)->Finished = true;
        (*wait)->Error = error;
    }
    (*wait)->Done.notify_all();
    delete wait;
}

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
    const bool wait = (flags & SND_ASYNC) == 0;
    if (flags & SND_NOSTOP) {
        if (IsPlaying())
            return false;
    } else {
        std::lock_guard<std::mutex> lock(FLock);
        ca_context_cancel(FContext, EventSoundId);
    }
    if (flags & SND_FILENAME)
        return Play(CA_PROP_MEDIA_FILENAME, sound, wait);
    const std::string eventId = SoundThemeEventId(sound);
    return !eventId.empty() && Play(CA_PROP_EVENT_ID, eventId, wait);
}

bool TCanberraSoundPlayer::IsPlaying()
{
    std::lock_guard<std::mutex> lock(FLock);
    int playing = 0;
    return ca_context_playing(FContext, EventSoundId, &playing) == CA_SUCCESS && playing != 0;
}

bool TCanberraSoundPlayer::Play(const char* property, const std::string& value, bool wait)
{
    ca_proplist* props = nullptr;
    if (ca_proplist_create(&props) != CA_SUCCESS)
        return false;
    ca_proplist_sets(props, property, value.c_str());
    if (property == std::string(CA_PROP_MEDIA_FILENAME))
        ca_proplist_sets(props, CA_PROP_CANBERRA_CACHE_CONTROL, "volatile");
    auto finish = std::make_shared<TFinishWait>();
    auto* userdata = new std::shared_ptr<TFinishWait>(finish);
    int error;
    {
        std::lock_guard<std::mutex> lock(FLock);
        error = ca_context_play_full(FContext, EventSoundId, props, Finished, userdata);
    }
    ca_proplist_destroy(props);
    if (error != CA_SUCCESS) {
        delete userdata; // the callback is not called for a sound that did not start
        return false;
    }
    if (!wait)
        return true;
    std::unique_lock<std::mutex> lock(finish->Lock);
    finish->Done.wait_for(lock, LongestWait, [&] { return finish->Finished; });
    return finish->Finished && finish->Error == CA_SUCCESS;
}

// ---- TRecordingSoundPlayer --------------------------------------------------

bool TRecordingSoundPlayer::PlaySound(const std::string& sound, uint32_t flags)
{
    const bool dropped = Playing && (flags & SND_NOSTOP) != 0;
    FRequests.push_back({sound, flags, dropped});
    return Result && !dropped;
}
