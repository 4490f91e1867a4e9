// What every playback engine offers the player (lecteur.js), and what they
// share. An engine plays one channel on the page's video element, through
// the relay, and is built with:
//   video      the element
//   url        the channel's own address
//   relayer    (address) => the relay path that fetches it
//   signaler   (evenement, infos) => void, its reports to the player:
//     'pistes'   qualities, audio or subtitle tracks changed
//     'geste'    the browser wants a click before it plays
//     'echec'    {titre, detail}: cannot play here at all, whatever is tried
//     'media'    {reprendre}: a decoding failure; reprendre(n) tries again in
//                place for the n-th time (without it, a new engine starts)
//     'reseau'   {chemin, statut, delai}: a request failed (relay path, HTTP
//                status or 0, whether it timed out)
//     'coupure'  the server of a live stream hung up
//     'incident' {statut}: a failed request the engine retries by itself
//     'saut'     {chemin, statut, delai, sauter}: a segment the server does
//                not have; sauter() skips it, or else it counts as 'reseau'
//     'ceder'    {natif}: not this engine's stream; the element itself
//                (natif) or the answer's type chooses another
// Nothing is reported once `liberer()` has been called. The methods of the
// class below are all the player asks of an engine.
import { piste, nommer_pistes } from './langues.js';

export const fin_plage = (plages) => (plages.length ? plages.end(plages.length - 1) : NaN);

// Where the live edge is, how far behind it still counts as live (seconds),
// and how far before the edge « Revenir au direct » lands.
export function bord_element(video) {
  return { bord: fin_plage(video.seekable), marge: 18, retour: 0 };
}

export const SANS_PISTES = Object.freeze({ niveaux: [], actuel: -1, audio: [], audio_actuel: -1, sous_titres: [], sous_titres_actuel: -1 });

// Names shown in the tracks menu.
export const nom_niveau = (hauteur, debit) => (hauteur ? `${hauteur}p` : `${Math.round(debit / 1000)} kbit/s`);

// Tracks as the menu shows them, from what the library says of each
// ({langue, nom, description, malentendants, force}), in its order: {id,
// nom (in French), langue, description, malentendants}.
export function pistes_nommees(brutes) {
  const pistes = brutes.map(piste);
  const noms = nommer_pistes(pistes);
  return pistes.map((p, id) => ({ ...p, id, nom: noms[id] }));
}

export class Moteur {
  constructor({ video, url, relayer, signaler }) {
    this.video = video;
    this.url = url;
    this.relayer = relayer;
    this.libere = false;
    // A library may still call back after it was let go: those calls are dropped.
    this.signaler = (evenement, infos = {}) => {
      if (!this.libere) signaler(evenement, infos);
    };
  }

  // Starts loading and playing.
  lancer() {}

  // Lets go of the stream; reports nothing after this. Text tracks stay on
  // the element once added (and a library may show them again): they lose
  // their cues, so that no subtitle of this channel shows on the next one.
  liberer() {
    this.libere = true;
    for (const t of this.video.textTracks || []) {
      for (const c of [...(t.cues || [])]) t.removeCue(c);
      t.mode = 'disabled';
    }
  }

  // After an outage: true when the engine picked up again by itself (the
  // picture kept), false when the player must start a new engine.
  reprendre() {
    return false;
  }

  en_direct() {
    return this.video.duration === Infinity;
  }

  bord_direct() {
    return bord_element(this.video);
  }

  // Qualities, audio and subtitle tracks the stream offers: {niveaux,
  // actuel, audio, audio_actuel, sous_titres, sous_titres_actuel}.
  pistes() {
    return SANS_PISTES;
  }

  choisir_qualite() {}

  choisir_audio() {}

  // -1: no subtitles.
  choisir_sous_titres() {}

  // Asks the element to play; autoplay without a click (the last channel
  // reopened on a new visit) needs the viewer's gesture.
  async jouer() {
    try {
      await this.video.play();
    } catch (e) {
      if (e?.name === 'NotAllowedError') this.signaler('geste');
    }
  }
}

// The playback libraries are plain scripts, each defining one global, fetched
// on first use (hls.js also once the first screen is up, so that the first
// channel need not wait for it): the page shows its list sooner without them.
export function bibliotheque(nom) {
  return globalThis[nom];
}

const chargees = new Map(); // global name -> promise of it

export function charger_bibliotheque(nom, adresse) {
  let p = chargees.get(nom);
  if (!p) {
    p = new Promise((resoudre) => {
      const s = document.createElement('script');
      s.src = adresse;
      s.onload = s.onerror = () => resoudre(globalThis[nom]);
      document.head.append(s);
    });
    chargees.set(nom, p);
  }
  return p;
}

export const charger_hls = () => charger_bibliotheque('Hls', 'lib/hls.min.js');
