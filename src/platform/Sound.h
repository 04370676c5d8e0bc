// Event sounds. The program plays through the one player that start-up
// installs: libcanberra in the program, the recording player in tests. Until
// one is installed the player is silent (every call fails quietly).
//
// PlaySound takes the name and flags of the platform's sound call: with
// SND_ALIAS the name is a system sound alias ("SystemDefault",
// "SystemAsterisk", "SystemExclamation", "SystemHand", "SystemQuestion"), with
// SND_FILENAME a wave file. SND_NOSTOP drops the sound when another one is
// still playing; without it the sound playing is cut off. A missing file or an
// unknown alias fails quietly: the result is false, nothing is shown.
//
// The program never waits for a sound (a long file would hold the window):
// the call returns once the sound has started, IsPlaying tells whether it
// still plays and StopSound ends it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

constexpr uint32_t SND_ASYNC = 0x0001;
constexpr uint32_t SND_NODEFAULT = 0x0002;
constexpr uint32_t SND_NOSTOP = 0x0010;
constexpr uint32_t SND_NOWAIT = 0x2000;
constexpr uint32_t SND_ALIAS = 0x10000;
constexpr uint32_t SND_FILENAME = 0x20000;

class ISoundPlayer
{
public:
    virtual ~ISoundPlayer() = default;
    virtual bool PlaySound(const std::string& sound, uint32_t flags) = 0;
    // Whether the program's last sound still plays.
    virtual bool IsPlaying() = 0;
    // Ends the program's sound that plays now, if any.
    virtual void StopSound() = 0;
};

void SetSoundPlayer(std::shared_ptr<ISoundPlayer> player); // null: silent
ISoundPlayer& SoundPlayer();
bool PlaySound(const std::string& sound, uint32_t flags);
bool SoundPlaying();
void StopSound();

// The freedesktop sound-theme event id that stands for a system sound alias
// (not case-sensitive); empty for an unknown alias.
std::string SoundThemeEventId(const std::string& alias);

struct ca_context;

// libcanberra: an alias plays its sound-theme event id, a file plays by path.
// One sound at a time belongs to the program, so SND_NOSTOP can see whether
// the last one is still playing.
class TCanberraSoundPlayer : public ISoundPlayer
{
public:
    TCanberraSoundPlayer();
    ~TCanberraSoundPlayer() override;
    TCanberraSoundPlayer(const TCanberraSoundPlayer&) = delete;
    TCanberraSoundPlayer& operator=(const TCanberraSoundPlayer&) = delete;

    bool PlaySound(const std::string& sound, uint32_t flags) override;
    bool IsPlaying() override;
    void StopSound() override;

private:
    bool Play(const char* property, const std::string& value);

    std::mutex FLock;
    ca_context* FContext = nullptr;
};

// The test player: records every request and answers with Result. Playing
// reports whether a sound "plays", so tests can check the no-stop rule: while
// it is true a request with SND_NOSTOP is recorded as dropped and fails.
// StopSound ends it (Playing false) and is counted in Stops.
class TRecordingSoundPlayer : public ISoundPlayer
{
public:
    struct TRequest
    {
        std::string Sound;
        uint32_t Flags = 0;
        bool Dropped = false;
    };

    bool PlaySound(const std::string& sound, uint32_t flags) override;
    bool IsPlaying() override { return Playing; }
    void StopSound() override;
    const std::vector<TRequest>& Requests() const { return FRequests; }

    bool Result = true;
    bool Playing = false;
    int Stops = 0;

private:
    std::vector<TRequest> FRequests;
};
