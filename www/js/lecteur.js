// Playback engine: one video element, one stream at a time, through the relay.
// HLS goes to hls.js, DASH to dash.js, raw MPEG-TS to mpegts.js, anything
// else to the element itself. Public streams are fragile: a lost segment is
// skipped, a lost list or server is asked again with a growing delay, and
// only what cannot come back (or an outage that lasts) ends in a French
// reason with a way to retry. The state goes out through one callback.
import { via_relais, est_relais } from './relais.js';

// Time limits in milliseconds; a Lecteur takes its own through its options,
// or from window.KOVA_DELAIS set before the page starts (tests).
export const DELAIS = {
  gel: 1500, // no new frame for this long while playing: show that it waits
  blocage: 15000, // frozen this long with nothing in flight: start again
  demarrage: 30000, // nothing playable this long after the click: start again
  panne: 120000, // reconnecting for this long: give up and say why
  reprise: 1000, // first delay before asking again; doubles each time
  reprise_max: 15000,
};
const RECUPERATIONS_MEDIA = 3; // decoding failures in a row before giving up
const SAUTS_MAX = 5; // segments skipped in a row before it counts as an outage

const RAISONS_HTTP = {
  400: 'requête refusée', 401: 'accès réservé', 403: 'accès interdit', 404: 'introuvable',
  410: 'n’existe plus', 429: 'trop de demandes', 451: 'indisponible pour raisons légales',
  500: 'erreur interne', 502: 'passerelle en erreur', 503: 'service indisponible', 504: 'délai dépassé',
};

// Builds the French message for a relay answer's status (and 502's body,
// the relay's own French account of why it could not reach the server).
export function message_statut(statut, detail = '') {
  if (statut === 502) {
    return {
      titre: 'Le serveur de la chaîne est injoignable.',
      detail: detail || 'KOVA IPTV n’a pas pu joindre le serveur de cette chaîne. Il est peut-être arrêté ou votre connexion est coupée.',
    };
  }
  if (statut >= 400) {
    const r = RAISONS_HTTP[statut];
    return {
      titre: `Le serveur de la chaîne a refusé le flux (erreur ${statut}${r ? ' : ' + r : ''}).`,
      detail: statut === 403 || statut === 451
        ? 'La chaîne est peut-être réservée à son pays (géo-restriction).'
        : 'La chaîne a peut-être changé d’adresse ou arrêté sa diffusion.',
    };
  }
  return {
    titre: 'KOVA IPTV ne répond pas.',
    detail: 'Vérifiez que le programme KOVA IPTV est toujours ouvert, puis réessayez.',
  };
}

// What cannot come back by itself: the list refused (4xx), or a server that
// the relay could not reach at all (502: refused, unknown name) — unless it
// only took too long.
export function sans_retour(statut, detail = '') {
  if (statut >= 400 && statut < 500) return true;
  return statut === 502 && !/délai/i.test(detail);
}

const ERREURS = {
  format: {
    titre: 'Ce format de flux n’est pas pris en charge par le navigateur.',
    detail: 'Le flux existe, mais son format ou ses codecs ne peuvent pas être lus ici. Un lecteur vidéo comme VLC saura peut-être le lire.',
  },
  media: {
    titre: 'Le flux ne peut pas être décodé.',
    detail: 'Les images ou le son reçus sont illisibles, même après plusieurs tentatives.',
  },
  bloque: {
    titre: 'Le flux s’est arrêté.',
    detail: 'Plus aucune image n’arrive du serveur de la chaîne, malgré plusieurs reconnexions.',
  },
  demarrage: {
    titre: 'Le flux ne démarre pas.',
    detail: 'Le serveur de la chaîne n’envoie rien de lisible.',
  },
  delai: {
    titre: 'Le serveur de la chaîne ne répond pas (délai dépassé).',
    detail: 'Il est peut-être surchargé ou arrêté.',
  },
};

// Asks the relay for an address to learn its status and type, reading the
// headers, the body of a 502 (the relay's French reason) and, for a body
// of no clear type, its first bytes: raw MPEG-TS opens with its sync byte.
async function sonder(chemin) {
  const arret = new AbortController();
  try {
    const r = await fetch(chemin, { signal: arret.signal, cache: 'no-store' });
    const detail = r.status === 502 ? (await r.text()).slice(0, 300) : '';
    let type = (r.headers.get('Content-Type') || '').toLowerCase();
    if (r.ok && !/mpegurl|mp2t|dash|audio|video\/(?!mp2t)/.test(type)) {
      const { value } = await r.body.getReader().read();
      if (value?.[0] === 0x47 && (value.length <= 188 || value[188] === 0x47)) type = 'video/mp2t';
    }
    arret.abort();
    return { statut: r.status, detail, type };
  } catch {
    return { statut: 0, detail: '', type: '' };
  }
}

function charger_script(adresse) {
  return new Promise((resoudre) => {
    const s = document.createElement('script');
    s.src = adresse;
    s.onload = s.onerror = () => resoudre();
    document.head.append(s);
  });
}

// Short retries inside hls.js (a lost segment is soon skipped); longer
// outages are the engine's own, with its growing delay.
export function reglages_hls() {
  const essais = (n) => ({ maxNumRetry: n, retryDelayMs: 1000, maxRetryDelayMs: 4000 });
  const politique = (premier_octet, total, n) => ({
    default: { maxTimeToFirstByteMs: premier_octet, maxLoadTimeMs: total, timeoutRetry: essais(n), errorRetry: essais(n) },
  });
  return {
    enableWorker: true,
    lowLatencyMode: false,
    manifestLoadPolicy: politique(10000, 20000, 0),
    playlistLoadPolicy: politique(10000, 20000, 2),
    fragLoadPolicy: politique(10000, 30000, 2),
  };
}

// Raw MPEG-TS is fed as it comes (no stash), so the first frame shows at once.
export const REGLAGES_MPEGTS = {
  enableWorker: false, enableStashBuffer: false, lazyLoad: false, autoCleanupSourceBuffer: true,
  liveBufferLatencyChasing: true, liveBufferLatencyChasingOnPaused: false,
};

const fin_plage = (plages) => (plages.length ? plages.end(plages.length - 1) : NaN);

export class Lecteur {
  constructor(video, signaler, delais = {}) {
    this.video = video;
    this.signaler = signaler; // (etat, infos) => void; also 'pistes', 'direct', 'radio'
    this.delais = { ...DELAIS, ...globalThis.KOVA_DELAIS, ...delais };
    this.moteur = null; // {genre, hls|dash|mpegts}
    this.chaine = null;
    this.jeton = 0; // stale callbacks of an older stream are ignored
    this.etat = 'arret';
    this._remettre();
    this.minuteur = setInterval(() => this._surveiller(), 500);
    video.addEventListener('playing', () => this._en_lecture());
    video.addEventListener('waiting', () => {
      if (this.etat === 'lecture') this._changer('attente', { reconnexion: this.en_panne() });
    });
    video.addEventListener('error', () => this._erreur_element());
    video.addEventListener('ended', () => {
      // A live stream that the element plays by itself ends when its server
      // hangs up: that is an outage, not the end.
      if (this.moteur?.genre === 'natif' && this._en_direct()) this._reprendre(this.jeton, ERREURS.bloque);
    });
  }

  // Everything that belongs to one viewing of one channel.
  _remettre() {
    clearTimeout(this.minuteur_reprise);
    this.minuteur_reprise = 0;
    this.a_joue = false; // frames have moved since the click
    this.essais = 0; // reconnections since the last frame
    this.panne_depuis = 0;
    this.incident = -Infinity; // last network error that the engine retries itself
    this.raison = null; // what the screen says if the outage lasts
    this.recuperations = 0; // decoding failures, apart from network ones
    this.temps_recuperation = 0;
    this.sauts = 0;
    this.dernier_temps = -1;
    this.dernier_progres = performance.now();
    this.relance = performance.now();
    this.direct = { direct: false, en_retard: false };
    this.radio = false;
  }

  // Reconnecting, or the engine's own retries under way: the frozen picture
  // says « Reconnexion… » rather than « Chargement… ».
  en_panne() {
    return !!this.panne_depuis || performance.now() - this.incident < 10000;
  }

  jouer(chaine) {
    this.arreter();
    const jeton = ++this.jeton;
    this.chaine = chaine;
    if (chaine.genre === 'aucun' || chaine.genre === 'page') {
      this._changer('impossible', {
        titre: chaine.genre === 'page' ? 'Cette chaîne ne se lit pas ici.' : 'Cette chaîne ne peut pas être lue dans un navigateur.',
        detail: chaine.raison,
        lien: chaine.genre === 'page' ? chaine.url : '',
      });
      return;
    }
    this._changer('chargement');
    this._lancer(chaine, jeton);
  }

  _lancer(chaine, jeton) {
    if (chaine.genre === 'dash') this._dash(chaine, jeton);
    else if (chaine.genre === 'ts') this._mpegts(chaine, jeton);
    else if (chaine.genre === 'natif') this._natif(chaine, jeton);
    else if (/\.m3u8?$/i.test(chaine.url.split(/[?#]/)[0])) this._hls(chaine, jeton);
    else this._deviner(chaine, jeton);
  }

  // An address that does not say what it is: the relay's answer does.
  async _deviner(chaine, jeton) {
    const s = await sonder(via_relais(chaine.url));
    if (jeton !== this.jeton) return;
    if (/mp2t|mpeg-?ts/.test(s.type)) return this._mpegts(chaine, jeton);
    if (/dash\+xml/.test(s.type)) return this._dash(chaine, jeton);
    if (/^(audio|video)\//.test(s.type) && !/mpegurl/.test(s.type)) return this._natif(chaine, jeton);
    this._hls(chaine, jeton);
  }

  reessayer() {
    if (this.chaine) this.jouer(this.chaine);
  }

  // Lets go of the engine of the channel in hand, if any.
  _liberer_moteur() {
    const m = this.moteur;
    this.moteur = null;
    if (m?.hls) m.hls.destroy();
    if (m?.mpegts) {
      try {
        m.mpegts.destroy();
      } catch {}
    }
    if (m?.dash) {
      try {
        m.dash.reset();
      } catch {}
    }
  }

  arreter() {
    this.jeton++;
    this._liberer_moteur();
    this.video.removeAttribute('src');
    try {
      this.video.load();
    } catch {}
    this.chaine = null;
    this._remettre();
    this._changer('arret');
  }

  // Qualities and audio tracks the stream offers: {niveaux, actuel, audio, audio_actuel}.
  pistes() {
    const m = this.moteur;
    const vide = { niveaux: [], actuel: -1, audio: [], audio_actuel: -1 };
    if (m?.hls) {
      const h = m.hls;
      return {
        niveaux: h.levels.map((l, i) => ({ id: i, nom: l.height ? `${l.height}p` : `${Math.round(l.bitrate / 1000)} kbit/s`, debit: l.bitrate })),
        actuel: h.autoLevelEnabled ? -1 : h.currentLevel,
        audio: h.audioTracks.map((t, i) => ({ id: i, nom: t.name || t.lang || `Piste ${i + 1}` })),
        audio_actuel: h.audioTrack,
      };
    }
    if (m?.dash) {
      try {
        const d = m.dash;
        const reps = d.getRepresentationsByType('video') || [];
        const auto = d.getSettings().streaming?.abr?.autoSwitchBitrate?.video !== false;
        const cour = d.getCurrentRepresentationForType('video');
        const audio = d.getTracksFor('audio') || [];
        const ac = d.getCurrentTrackFor('audio');
        return {
          niveaux: reps.map((r, i) => ({ id: i, nom: r.height ? `${r.height}p` : `${Math.round(r.bandwidth / 1000)} kbit/s`, debit: r.bandwidth })),
          actuel: auto ? -1 : Math.max(0, reps.findIndex((r) => r.id === cour?.id)),
          audio: audio.map((t, i) => ({ id: i, nom: t.labels?.[0]?.text || t.lang || `Piste ${i + 1}` })),
          audio_actuel: audio.findIndex((t) => t.id === ac?.id && t.lang === ac?.lang),
        };
      } catch {
        return vide;
      }
    }
    return vide;
  }

  choisir_qualite(id) {
    const m = this.moteur;
    if (m?.hls) m.hls.currentLevel = id;
    else if (m?.dash) {
      m.dash.updateSettings({ streaming: { abr: { autoSwitchBitrate: { video: id < 0 } } } });
      if (id >= 0) m.dash.setRepresentationForTypeByIndex('video', id, true);
    }
  }

  choisir_audio(id) {
    const m = this.moteur;
    if (m?.hls) m.hls.audioTrack = id;
    else if (m?.dash) {
      const t = m.dash.getTracksFor('audio')[id];
      if (t) m.dash.setCurrentTrack(t);
    }
  }

  // Back to the live edge after a pause or a stall.
  revenir_au_direct() {
    const v = this.video;
    const m = this.moteur;
    let cible = fin_plage(v.seekable);
    if (m?.hls && Number.isFinite(m.hls.liveSyncPosition)) cible = m.hls.liveSyncPosition;
    else if (m?.mpegts) cible = fin_plage(v.buffered) - 1;
    if (Number.isFinite(cible)) v.currentTime = Math.max(0, cible);
    v.play().catch(() => {});
  }

  _changer(etat, infos = {}) {
    this.etat = etat;
    if (etat === 'lecture') this.dernier_progres = performance.now();
    this.signaler(etat, infos);
  }

  _en_lecture() {
    if (this.etat === 'chargement' || this.etat === 'attente' || this.etat === 'geste') {
      this.a_joue = true;
      this._changer('lecture');
    }
  }

  async _demarrer(jeton) {
    if (jeton !== this.jeton) return;
    try {
      await this.video.play();
    } catch (e) {
      if (jeton !== this.jeton) return;
      // Autoplay without a click (the last channel reopened on a new visit).
      if (e?.name === 'NotAllowedError') this._changer('geste');
    }
  }

  _echec(jeton, infos) {
    if (jeton !== this.jeton) return;
    this._liberer_moteur();
    this.jeton++;
    clearTimeout(this.minuteur_reprise);
    this.minuteur_reprise = 0;
    this._changer('erreur', { ...infos, lien: this.chaine?.url || '' });
  }

  // A network failure: said at once when it cannot come back, otherwise
  // asked again later. `chemin` is the relay path that failed, to learn
  // the relay's own French reason for a 502.
  async _echec_reseau(jeton, chemin, statut, delai_depasse = false) {
    if (jeton !== this.jeton) return;
    let detail = '';
    if (delai_depasse) return this._reprendre(jeton, ERREURS.delai);
    if (!statut || statut === 502) {
      const s = await sonder(chemin);
      if (jeton !== this.jeton) return;
      // The channel's own address answers, yet nothing played: not a stream
      // this browser can read.
      const principale = chemin.endsWith(via_relais(this.chaine.url));
      if (s.statut >= 200 && s.statut < 300 && principale && !this.a_joue) return this._echec(jeton, ERREURS.format);
      if (s.statut >= 400) {
        statut = s.statut;
        detail = s.detail;
      }
    }
    const infos = message_statut(statut, detail);
    if (!this.a_joue && sans_retour(statut, detail)) return this._echec(jeton, infos);
    this._reprendre(jeton, infos);
  }

  // Asks the stream again after a growing delay (1, 2, 4, 8, 15, 15… s);
  // gives up with `raison` once the outage has lasted too long.
  _reprendre(jeton, raison) {
    if (jeton !== this.jeton || this.minuteur_reprise) return;
    const maintenant = performance.now();
    this.panne_depuis ||= maintenant;
    this.raison = raison;
    if (maintenant - this.panne_depuis >= this.delais.panne) return this._echec(jeton, raison);
    const delai = Math.min(this.delais.reprise * 2 ** this.essais, this.delais.reprise_max);
    this.essais++;
    if (this.etat === 'attente') this._changer('attente', { reconnexion: true });
    this.minuteur_reprise = setTimeout(() => {
      this.minuteur_reprise = 0;
      if (jeton === this.jeton) this._relancer(jeton);
    }, delai);
  }

  _relancer(jeton) {
    const m = this.moteur;
    this.relance = performance.now();
    this.sauts = 0;
    if (m?.hls) {
      // With the list already read, loading again keeps the picture and the
      // buffer; without it, the list is asked for again.
      if (m.hls.levels?.length) m.hls.startLoad(-1);
      else m.hls.loadSource(via_relais(this.chaine.url));
      return;
    }
    this._liberer_moteur();
    this._lancer(this.chaine, jeton);
  }

  // Decoding failures have their own count, cleared once frames move again.
  _recuperer_media(jeton, reprendre) {
    if (jeton !== this.jeton) return;
    if (this.recuperations++ >= RECUPERATIONS_MEDIA) return this._echec(jeton, ERREURS.media);
    this.temps_recuperation = this.video.currentTime;
    reprendre(this.recuperations);
  }

  _hls(chaine, jeton) {
    const Hls = window.Hls;
    if (!Hls || !Hls.isSupported()) {
      if (this.video.canPlayType('application/vnd.apple.mpegurl')) return this._natif(chaine, jeton);
      return this._echec(jeton, {
        titre: 'La lecture HLS n’est pas disponible.',
        detail: window.Hls ? 'Ce navigateur ne sait pas lire ce type de flux.' : 'La bibliothèque de lecture n’a pas été installée avec le programme.',
      });
    }
    const hls = new Hls(reglages_hls());
    this.moteur = { genre: 'hls', hls };
    hls.on(Hls.Events.MANIFEST_PARSED, () => this.signaler('pistes', {}));
    hls.on(Hls.Events.AUDIO_TRACKS_UPDATED, () => this.signaler('pistes', {}));
    hls.on(Hls.Events.LEVEL_SWITCHED, () => this.signaler('pistes', {}));
    hls.on(Hls.Events.ERROR, (_, d) => {
      if (jeton !== this.jeton) return;
      if (!d.fatal) {
        if (d.type === Hls.ErrorTypes.NETWORK_ERROR) this.incident = performance.now();
        return;
      }
      const D = Hls.ErrorDetails;
      if (d.type === Hls.ErrorTypes.MEDIA_ERROR) {
        return this._recuperer_media(jeton, (n) => {
          if (n > 1) hls.swapAudioCodec();
          hls.recoverMediaError();
        });
      }
      if (d.details === D.MANIFEST_PARSING_ERROR) {
        // Not an HLS list: maybe raw MPEG-TS, or something the element plays.
        hls.destroy();
        this.moteur = null;
        return this._deviner_apres_liste(chaine, jeton);
      }
      if (d.details === D.MANIFEST_INCOMPATIBLE_CODECS_ERROR || d.details === D.BUFFER_INCOMPATIBLE_CODECS_ERROR) {
        return this._echec(jeton, ERREURS.format);
      }
      const statut = d.response?.code || 0;
      const segment = d.frag && d.frag.sn !== 'initSegment' && /^frag/i.test(d.details);
      if (segment && statut >= 400 && statut < 500 && this.sauts++ < SAUTS_MAX) {
        // A segment the server does not have: skip it, as hls.js does inside
        // a live window, and go on from where the picture is.
        hls.streamController?.fragmentTracker?.addAsGap(d.frag);
        hls.startLoad(d.frag.start + d.frag.duration, true);
        return;
      }
      if (d.type === Hls.ErrorTypes.NETWORK_ERROR || segment) {
        const chemin = d.context?.url || d.url || d.frag?.url || via_relais(chaine.url);
        return this._echec_reseau(jeton, chemin, statut, /TIMEOUT/i.test(d.details));
      }
      this._recuperer_media(jeton, () => hls.recoverMediaError());
    });
    hls.loadSource(via_relais(chaine.url));
    hls.attachMedia(this.video);
    // Asked at once: the element (preload="none") opens its media source
    // only when told to play, and the list is read meanwhile.
    this._demarrer(jeton);
  }

  // hls.js could not read the answer as a list: the answer's type decides.
  async _deviner_apres_liste(chaine, jeton) {
    const s = await sonder(via_relais(chaine.url));
    if (jeton !== this.jeton) return;
    if (/mp2t|mpeg-?ts/.test(s.type)) return this._mpegts(chaine, jeton);
    this._natif(chaine, jeton);
  }

  // mpegts.js is loaded on first use, like dash.js.
  async _mpegts(chaine, jeton) {
    if (!window.mpegts) {
      await charger_script('lib/mpegts.js');
      if (jeton !== this.jeton) return;
    }
    const mpegts = window.mpegts;
    if (!mpegts || !mpegts.isSupported()) {
      return this._echec(jeton, {
        titre: 'La lecture MPEG-TS n’est pas disponible.',
        detail: mpegts ? 'Ce navigateur ne sait pas lire ce type de flux.' : 'La bibliothèque de lecture n’a pas été installée avec le programme.',
      });
    }
    mpegts.LoggingControl.applyConfig({ enableAll: false, enableError: false, enableWarn: false });
    const chemin = via_relais(chaine.url);
    const lecteur = mpegts.createPlayer({ type: 'mpegts', isLive: true, url: new URL(chemin, location.href).href }, REGLAGES_MPEGTS);
    this.moteur = { genre: 'mpegts', mpegts: lecteur };
    const E = mpegts.Events;
    lecteur.on(E.ERROR, (type, detail, info) => {
      if (jeton !== this.jeton) return;
      if (detail === mpegts.ErrorDetails.MEDIA_FORMAT_UNSUPPORTED || detail === mpegts.ErrorDetails.MEDIA_CODEC_UNSUPPORTED) {
        return this._echec(jeton, ERREURS.format);
      }
      if (type === mpegts.ErrorTypes.MEDIA_ERROR) {
        return this._recuperer_media(jeton, () => this._relancer(jeton));
      }
      const statut = detail === mpegts.ErrorDetails.NETWORK_STATUS_CODE_INVALID ? info?.code || 0 : 0;
      this._echec_reseau(jeton, chemin, statut, detail === mpegts.ErrorDetails.NETWORK_TIMEOUT);
    });
    // A live stream whose server hangs up has not ended: connect again.
    lecteur.on(E.LOADING_COMPLETE, () => this._reprendre(jeton, ERREURS.bloque));
    lecteur.attachMediaElement(this.video);
    lecteur.load();
    this._demarrer(jeton);
  }

  // dash.js is big and few channels need it: it is loaded on first use.
  async _dash(chaine, jeton) {
    if (!window.dashjs) {
      await charger_script('lib/dash.mediaplayer.min.js');
      if (jeton !== this.jeton) return;
    }
    const dashjs = window.dashjs;
    if (!dashjs || !window.MediaSource) {
      return this._echec(jeton, {
        titre: 'La lecture DASH n’est pas disponible.',
        detail: dashjs ? 'Ce navigateur ne sait pas lire ce type de flux.' : 'La bibliothèque de lecture n’a pas été installée avec le programme.',
      });
    }
    const dash = dashjs.MediaPlayer().create();
    this.moteur = { genre: 'dash', dash };
    dash.updateSettings({
      debug: { logLevel: dashjs.Debug?.LOG_LEVEL_NONE ?? 0 },
      streaming: { retryAttempts: { MPD: 1 } },
    });
    // Each request goes through the relay; its answer is then given back
    // the real address, since dash.js resolves the manifest's relative
    // addresses against the address that the manifest came from.
    const origines = new Map();
    dash.addRequestInterceptor((req) => {
      if (/^https?:/i.test(req.url) && !est_relais(req.url)) {
        const relais = location.origin + via_relais(req.url);
        origines.set(relais, req.url);
        req.url = relais;
      }
      return Promise.resolve(req);
    });
    dash.addResponseInterceptor((rep) => {
      const cle = rep.request?.url || rep.url;
      const vraie = origines.get(cle);
      if (vraie) {
        origines.delete(cle);
        rep.url = vraie;
      }
      return Promise.resolve(rep);
    });
    const E = dashjs.MediaPlayer.events;
    dash.on(E.STREAM_INITIALIZED, () => this.signaler('pistes', {}));
    dash.on(E.QUALITY_CHANGE_RENDERED, () => this.signaler('pistes', {}));
    dash.on(E.PLAYBACK_NOT_ALLOWED, () => {
      if (jeton === this.jeton) this._changer('geste');
    });
    dash.on(E.ERROR, (e) => {
      if (jeton !== this.jeton) return;
      const code = e?.error?.code;
      if (code === 11 || code === 25 || code === 10) return this._echec_reseau(jeton, via_relais(chaine.url), 0);
      if (e?.error?.message && /codec|capabilit|support/i.test(e.error.message)) return this._echec(jeton, ERREURS.format);
      this._recuperer_media(jeton, () => dash.attachSource(chaine.url));
    });
    dash.initialize(this.video, chaine.url, true);
  }

  _natif(chaine, jeton) {
    this.moteur = { genre: 'natif' };
    this.video.src = via_relais(chaine.url);
    this._demarrer(jeton);
  }

  _erreur_element() {
    const err = this.video.error;
    if (!err || !this.chaine || this.etat === 'erreur' || this.etat === 'arret') return;
    if (this.moteur?.genre !== 'natif') return; // the libraries report their own errors
    const jeton = this.jeton;
    if (err.code === MediaError.MEDIA_ERR_DECODE) {
      return this._recuperer_media(jeton, () => {
        const t = this.video.currentTime;
        this.video.load();
        if (t) this.video.currentTime = t;
        this._demarrer(jeton);
      });
    }
    // The element says nothing about why: the relay's status does.
    if (err.code === MediaError.MEDIA_ERR_SRC_NOT_SUPPORTED && !this.a_joue) {
      sonder(via_relais(this.chaine.url)).then((s) => {
        if (jeton !== this.jeton) return;
        if (s.statut >= 200 && s.statut < 300) this._echec(jeton, ERREURS.format);
        else this._echec_reseau(jeton, via_relais(this.chaine.url), s.statut);
      });
      return;
    }
    this._echec_reseau(jeton, via_relais(this.chaine.url), 0);
  }

  _en_direct() {
    const m = this.moteur;
    if (m?.hls) return !!m.hls.latestLevelDetails?.live;
    if (m?.mpegts) return true;
    if (m?.dash) {
      try {
        return m.dash.isDynamic();
      } catch {
        return false;
      }
    }
    return this.video.duration === Infinity;
  }

  // Live or not, and how far behind the live edge: the seekable range says
  // where the edge is (a live HLS stream has a finite duration).
  _suivre_direct() {
    const v = this.video;
    const m = this.moteur;
    let direct = false;
    let en_retard = false;
    if (this.etat === 'lecture' || this.etat === 'attente') {
      direct = this._en_direct();
      if (direct) {
        let bord = fin_plage(v.seekable);
        let marge = 18; // about three segments of an unknown length
        if (m?.hls) {
          // hls.js plays a few segments behind the end of the list: that is live.
          if (Number.isFinite(m.hls.liveSyncPosition)) bord = m.hls.liveSyncPosition;
          marge = 3 * (m.hls.latestLevelDetails?.targetduration || 6);
        } else if (m?.mpegts) {
          bord = fin_plage(v.buffered);
          marge = 6;
        }
        en_retard = Number.isFinite(bord) && bord - v.currentTime > marge;
      }
    }
    if (direct !== this.direct.direct || en_retard !== this.direct.en_retard) {
      this.direct = { direct, en_retard };
      this.signaler('direct', { ...this.direct });
    }
  }

  _suivre_radio() {
    const radio = this.a_joue && this.video.readyState >= 1 && this.video.videoWidth === 0;
    if (radio !== this.radio) {
      this.radio = radio;
      this.signaler('radio', { radio });
    }
  }

  // Frozen before a hole in what is buffered (a segment skipped, a stream
  // that jumped): go on from the next buffered picture.
  _sauter_trou() {
    const v = this.video;
    const b = v.buffered;
    const t = v.currentTime;
    for (let i = 0; i < b.length; i++) {
      if (b.end(i) > t + 0.5 && b.start(i) <= t + 0.1) return;
      if (b.start(i) > t + 0.1) {
        v.currentTime = b.start(i) + 0.05;
        return;
      }
    }
  }

  _surveiller() {
    if (!this.chaine || this.etat === 'erreur' || this.etat === 'arret' || this.etat === 'impossible') return;
    const maintenant = performance.now();
    const v = this.video;
    const t = v.currentTime;
    if (v.paused || v.ended) {
      this.dernier_progres = maintenant;
      this.dernier_temps = t;
    } else if (t !== this.dernier_temps) {
      const avance = this.dernier_temps >= 0 && t > this.dernier_temps;
      this.dernier_temps = t;
      if (avance && v.readyState >= 3) {
        // Frames move: whatever was lost has come back.
        this.dernier_progres = maintenant;
        this.panne_depuis = 0;
        this.essais = 0;
        this.sauts = 0;
        if (this.recuperations && t - this.temps_recuperation > 3) this.recuperations = 0;
        if (this.etat !== 'lecture' && this.etat !== 'geste') {
          this.a_joue = true;
          this._changer('lecture');
        }
      }
    }
    const gele = maintenant - this.dernier_progres;
    if (this.etat === 'lecture' && gele > this.delais.gel) {
      this._changer('attente', { reconnexion: this.en_panne() });
    }
    if (this.etat === 'attente') this._sauter_trou();
    // Frozen with nothing in flight (no retry pending, no error from the
    // engine): start again, as after a network failure.
    const attendu = this.etat === 'chargement' ? this.delais.demarrage : this.delais.blocage;
    if ((this.etat === 'attente' || this.etat === 'chargement') && !this.minuteur_reprise
      && Math.min(gele, maintenant - this.relance) > attendu) {
      this._reprendre(this.jeton, this.a_joue ? ERREURS.bloque : ERREURS.demarrage);
    }
    if (this.panne_depuis && maintenant - this.panne_depuis > this.delais.panne && this.etat !== 'lecture') {
      this._echec(this.jeton, this.raison || ERREURS.bloque);
      return;
    }
    this._suivre_direct();
    this._suivre_radio();
  }
}
