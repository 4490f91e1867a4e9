// Stall watchdog: the player looks at its video element every half second;
// this tells it whether frames moved, whether a playing picture is frozen
// (gel), and whether loading or waiting has lasted with nothing in flight
// (demarrage after a click, blocage later). Time limits in milliseconds.
import { HORLOGE } from './horloge.js';

export const REGARD = 500; // between two looks

export class Surveillance {
  constructor({ gel, blocage, demarrage }, horloge = HORLOGE) {
    this.delais = { gel, blocage, demarrage };
    this.horloge = horloge;
    this.remettre();
  }

  // A new viewing.
  remettre() {
    this.dernier_temps = -1;
    this.dernier_progres = this.horloge.maintenant();
    this.relance = this.dernier_progres;
  }

  // The engine was started again: waiting counts from now.
  relancee() {
    this.relance = this.horloge.maintenant();
  }

  // Playing again (the player's state): freezing counts from now.
  en_lecture() {
    this.dernier_progres = this.horloge.maintenant();
  }

  // One look at the element ({currentTime, paused, ended, readyState}):
  // true when the picture moved forward since the last look, with data to
  // go on. A paused element is not frozen.
  avance(video) {
    const maintenant = this.horloge.maintenant();
    const t = video.currentTime;
    if (video.paused || video.ended) {
      this.dernier_progres = maintenant;
      this.dernier_temps = t;
      return false;
    }
    if (t === this.dernier_temps) return false;
    const avance = this.dernier_temps >= 0 && t > this.dernier_temps;
    this.dernier_temps = t;
    if (!avance || video.readyState < 3) return false;
    this.dernier_progres = maintenant;
    return true;
  }

  // Playing, yet no new frame for longer than `gel`.
  gelee() {
    return this.horloge.maintenant() - this.dernier_progres > this.delais.gel;
  }

  // Nothing moved, and nothing was started again, for longer than allowed.
  bloquee(au_demarrage) {
    const maintenant = this.horloge.maintenant();
    const attendu = au_demarrage ? this.delais.demarrage : this.delais.blocage;
    return Math.min(maintenant - this.dernier_progres, maintenant - this.relance) > attendu;
  }
}

// Frozen before a hole in what is buffered (a segment skipped, a stream
// that jumped): where to go on, the next buffered picture, or null when
// the picture has data ahead or nothing is buffered after it.
export function apres_le_trou(plages, t) {
  for (let i = 0; i < plages.length; i++) {
    if (plages.end(i) > t + 0.5 && plages.start(i) <= t + 0.1) return null;
    if (plages.start(i) > t + 0.1) return plages.start(i) + 0.05;
  }
  return null;
}
