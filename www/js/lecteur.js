// Playback engine: one video element, one stream at a time, through the relay.
// HLS goes to hls.js, DASH to dash.js, anything else to the element itself.
// Every outcome ends in a state the page can show: playing, or a French
// reason with a way to retry; never an endless spinner.
import { via_relais, est_relais } from './relais.js';

const DELAI_DEMARRAGE = 30000; // nothing playable after this: say so
const DELAI_BLOCAGE = 15000; // no progress while playing: stalled

const RAISONS_HTTP = {
  400: 'requête refusée', 401: 'accès réservé', 403: 'accès interdit', 404: 'introuvable',
  410: 'n’existe plus', 429: 'trop de demandes', 451: 'indisponible pour raisons légales',
  500: 'erreur interne', 502: 'passerelle en erreur', 503: 'service indisponible', 504: 'délai dépassé',
};

// Builds the French message for a relay answer's status (and 502's body).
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

const ERREURS = {
  format: {
    titre: 'Ce format de flux n’est pas pris en charge par le navigateur.',
    detail: 'Le flux existe, mais son format ou ses codecs ne peuvent pas être lus ici. Un lecteur vidéo comme VLC saura peut-être le lire.',
  },
  media: {
    titre: 'Le flux ne peut pas être décodé.',
    detail: 'Les images ou le son reçus sont illisibles, même après une nouvelle tentative.',
  },
  bloque: {
    titre: 'Le flux s’est arrêté.',
    detail: 'Plus aucune image n’arrive du serveur de la chaîne.',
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

// Asks the relay for the address to learn its status, reading headers only.
async function sonder(adresse) {
  const arret = new AbortController();
  try {
    const r = await fetch(via_relais(adresse), { signal: arret.signal, cache: 'no-store' });
    const detail = r.status === 502 ? (await r.text()).slice(0, 300) : '';
    arret.abort();
    return { statut: r.status, detail, type: r.headers.get('Content-Type') || '' };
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

export class Lecteur {
  constructor(video, signaler) {
    this.video = video;
    this.signaler = signaler; // (etat, infos) => void
    this.moteur = null; // {genre, hls|dash}
    this.chaine = null;
    this.jeton = 0; // stale callbacks of an older stream are ignored
    this.etat = 'arret';
    this.recuperations = 0;
    this.depuis = 0;
    this.dernier_temps = -1;
    this.minuteur = setInterval(() => this._surveiller(), 1000);
    video.addEventListener('playing', () => this._en_lecture());
    video.addEventListener('timeupdate', () => {
      if (this.etat === 'chargement' && this.video.currentTime > 0 && !this.video.paused) this._en_lecture();
    });
    video.addEventListener('waiting', () => {
      if (this.etat === 'lecture') this._changer('attente');
    });
    video.addEventListener('error', () => this._erreur_element());
  }

  jouer(chaine) {
    this.arreter();
    const jeton = ++this.jeton;
    this.chaine = chaine;
    this.recuperations = 0;
    if (chaine.genre === 'aucun' || chaine.genre === 'page') {
      this._changer('impossible', {
        titre: chaine.genre === 'page' ? 'Cette chaîne ne se lit pas ici.' : 'Cette chaîne ne peut pas être lue dans un navigateur.',
        detail: chaine.raison,
        lien: chaine.genre === 'page' ? chaine.url : '',
      });
      return;
    }
    this._changer('chargement');
    if (chaine.genre === 'dash') this._dash(chaine, jeton);
    else if (chaine.genre === 'hls') this._hls(chaine, jeton);
    else this._natif(chaine, jeton);
  }

  reessayer() {
    if (this.chaine) this.jouer(this.chaine);
  }

  // Lets go of the HLS or DASH engine of the channel in hand, if any.
  _liberer_moteur() {
    const m = this.moteur;
    this.moteur = null;
    if (m?.hls) m.hls.destroy();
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

  _changer(etat, infos = {}) {
    this.etat = etat;
    this.depuis = performance.now();
    this.dernier_temps = -1;
    this.signaler(etat, infos);
  }

  _en_lecture() {
    if (this.etat === 'chargement' || this.etat === 'attente' || this.etat === 'geste') this._changer('lecture');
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

  async _echec(jeton, infos) {
    if (jeton !== this.jeton) return;
    this._liberer_moteur();
    this.jeton++;
    this._changer('erreur', { ...infos, lien: this.chaine?.url || '' });
  }

  async _echec_reseau(jeton, adresse, statut, detail) {
    if (jeton !== this.jeton) return;
    if (!statut) {
      const s = await sonder(adresse);
      if (jeton !== this.jeton) return;
      statut = s.statut;
      detail = s.detail;
      if (statut === 200) return this._echec(jeton, ERREURS.format);
    }
    this._echec(jeton, message_statut(statut, detail));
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
    const hls = new Hls({
      enableWorker: true,
      lowLatencyMode: false,
      manifestLoadingMaxRetry: 1,
      levelLoadingMaxRetry: 2,
      fragLoadingMaxRetry: 3,
      manifestLoadingTimeOut: 20000,
    });
    this.moteur = { genre: 'hls', hls };
    hls.on(Hls.Events.MANIFEST_PARSED, () => {
      this.signaler('pistes', {});
      this._demarrer(jeton);
    });
    hls.on(Hls.Events.AUDIO_TRACKS_UPDATED, () => this.signaler('pistes', {}));
    hls.on(Hls.Events.LEVEL_SWITCHED, () => this.signaler('pistes', {}));
    hls.on(Hls.Events.ERROR, (_, d) => {
      if (jeton !== this.jeton || !d.fatal) return;
      const D = Hls.ErrorDetails;
      if (d.type === Hls.ErrorTypes.MEDIA_ERROR) {
        // A decoding hiccup: recover once, then give up with a message.
        if (this.recuperations++ < 1) {
          hls.recoverMediaError();
          return;
        }
        return this._echec(jeton, ERREURS.media);
      }
      if (d.details === D.MANIFEST_PARSING_ERROR) {
        // Not an HLS list: maybe something the element plays by itself.
        hls.destroy();
        this.moteur = null;
        return this._natif(chaine, jeton);
      }
      if (d.details === D.MANIFEST_LOAD_TIMEOUT || d.details === D.LEVEL_LOAD_TIMEOUT || d.details === D.FRAG_LOAD_TIMEOUT) {
        return this._echec(jeton, ERREURS.delai);
      }
      if (d.type === Hls.ErrorTypes.NETWORK_ERROR) {
        const statut = d.response?.code || 0;
        const detail = typeof d.response?.text === 'string' ? d.response.text : '';
        if (d.details === D.MANIFEST_LOAD_ERROR) return this._echec_reseau(jeton, chaine.url, statut, detail);
        if (statut) return this._echec(jeton, message_statut(statut, detail));
        return this._echec(jeton, ERREURS.bloque);
      }
      if (d.details === D.MANIFEST_INCOMPATIBLE_CODECS_ERROR || d.details === D.BUFFER_INCOMPATIBLE_CODECS_ERROR) {
        return this._echec(jeton, ERREURS.format);
      }
      this._echec(jeton, ERREURS.media);
    });
    hls.loadSource(via_relais(chaine.url));
    hls.attachMedia(this.video);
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
      if (code === 11 || code === 25 || code === 10) return this._echec_reseau(jeton, chaine.url, 0, '');
      if (e?.error?.message && /codec|capabilit|support/i.test(e.error.message)) return this._echec(jeton, ERREURS.format);
      // A media hiccup: start the stream again once, then give up with a message.
      if (this.recuperations++ < 1) {
        dash.attachSource(chaine.url);
        return;
      }
      this._echec(jeton, ERREURS.media);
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
    if (err.code === MediaError.MEDIA_ERR_DECODE && this.recuperations++ < 1) {
      const t = this.video.currentTime;
      this.video.load();
      if (t) this.video.currentTime = t;
      this._demarrer(jeton);
      return;
    }
    // The element says nothing about why: ask the relay for the status.
    sonder(this.chaine.url).then((s) => {
      if (jeton !== this.jeton) return;
      if (s.statut >= 400 || s.statut === 0) this._echec(jeton, message_statut(s.statut, s.detail));
      else this._echec(jeton, ERREURS.format);
    });
  }

  _surveiller() {
    const maintenant = performance.now();
    if (this.etat === 'chargement' && maintenant - this.depuis > DELAI_DEMARRAGE) {
      this._echec(this.jeton, ERREURS.demarrage);
      return;
    }
    if (this.etat !== 'lecture' && this.etat !== 'attente') return;
    if (this.video.paused || this.video.ended) {
      this.depuis = maintenant;
      return;
    }
    const t = this.video.currentTime;
    if (t !== this.dernier_temps) {
      this.dernier_temps = t;
      this.depuis = maintenant;
      if (this.etat === 'attente') this._changer('lecture');
      return;
    }
    if (maintenant - this.depuis > DELAI_BLOCAGE) {
      // One nudge for a stalled live stream before giving up.
      if (this.recuperations++ < 1 && this.moteur?.hls) {
        this.depuis = maintenant;
        this.moteur.hls.startLoad();
        return;
      }
      this._echec(this.jeton, ERREURS.bloque);
    }
  }
}
