// Whether a card plays silence because of its mixer: a fresh card's Master (or PCM) control
// starts switched off, or at its lowest volume, until something unmutes it (a desktop's sound
// server does; a headless system may never). Shared by the library's reason and the probe.
#include <alsa/asoundlib.h>

#include <cstdio>
#include <cstring>

#include "portlibs/linux/backend.h"

namespace linuxbackend {

int pcmcard(snd_pcm_t* pcm) noexcept {
  snd_pcm_info_t* info = nullptr;
  if (snd_pcm_info_malloc(&info) < 0) return -1;
  const int card = snd_pcm_info(pcm, info) == 0 ? snd_pcm_info_get_card(info) : -1;
  snd_pcm_info_free(info);
  return card;
}

bool mutedplayback(int card, char* control, size_t size) noexcept {
  if (card < 0) return false;
  snd_mixer_t* mixer = nullptr;
  char name[16];
  std::snprintf(name, sizeof name, "hw:%d", card);
  if (snd_mixer_open(&mixer, 0) < 0) return false;
  bool muted = false;
  if (snd_mixer_attach(mixer, name) == 0 && snd_mixer_selem_register(mixer, nullptr, nullptr) == 0 &&
      snd_mixer_load(mixer) == 0) {
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer); e != nullptr && !muted; e = snd_mixer_elem_next(e)) {
      const char* element = snd_mixer_selem_get_name(e);
      if (std::strcmp(element, "Master") != 0 && std::strcmp(element, "PCM") != 0) continue;
      bool on = false;
      bool heard = false;
      long low = 0, high = 0;
      const bool volume = snd_mixer_selem_has_playback_volume(e) &&
                          snd_mixer_selem_get_playback_volume_range(e, &low, &high) == 0 && high > low;
      for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
        const auto channel = static_cast<snd_mixer_selem_channel_id_t>(c);
        if (!snd_mixer_selem_has_playback_channel(e, channel)) continue;
        int sw = 1;
        if (snd_mixer_selem_has_playback_switch(e)) snd_mixer_selem_get_playback_switch(e, channel, &sw);
        long v = high;
        if (volume) snd_mixer_selem_get_playback_volume(e, channel, &v);
        on = on || sw != 0;
        heard = heard || (sw != 0 && v > low);
      }
      if (!heard) {
        muted = true;
        std::snprintf(control, size, "%s %s", element, on ? "at its lowest volume" : "switched off");
      }
    }
  }
  snd_mixer_close(mixer);
  return muted;
}

}  // namespace linuxbackend
