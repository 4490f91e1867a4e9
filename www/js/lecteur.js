// Playback: one video element, one stream at a time, through the relay.
// The player picks an engine for each channel (moteur_*.js: hls.js, dash.js,
// mpegts.js or the element itself) and decides what each of its reports
// means. Public streams are fragile: a lost segment is skipped, a lost list
// or server is asked again with a growing delay (reprise.js), a picture
// frozen with nothing in flight is started again (surveillance.js), and
// only what cannot come back, or an outage that lasts, ends in a French
// reason (erreurs_lecture.js) with a way to retry. The state goes out
// through one callback.
import { via_relais, sonder } from './relais.js';
import { ERREURS, message_statut, sans_retour, chaine_illisible } from './erreurs_lecture.js';
import { Moteur } from './moteur.js';
import { MoteurHls } from './moteur_hls.js';
import { MoteurDash } from './moteur_dash.js';
import { MoteurMpegts } from './moteur_mpegts.js';
import { MoteurNatif } from './moteur_natif.js';
import { Reprise } from './reprise.js';
import { Surveillance, REGARD, apres_le_trou } from './surveillance.js';

// Time limits in milliseconds; a Lecteur takes its own through its options.
export const DELAIS = {
  gel: 1500, // no new frame for this long while playing: show that it waits
  blocage: 15000, // frozen this long with nothing in flight: start again
  demarrage: 30000, // nothing playable this long after the click: start again
  panne: 120000, // reconnecting for this long: give up and say why
  // While the channel on screen is lost, it is asked for again every 2 s:
  // a server that comes back is seen within seconds, and a server that stays
  // down gets one request every 2 s, no more. (Doubling the delay up to 15 s
  // made a return wait up to 15 s.)
  reprise: 2000,
  reprise_max: 2000,
};
const RECUPERATIONS_MEDIA = 3; // decoding failures in a row before giving up

const MOTEURS = { hls: MoteurHls, dash: MoteurDash, mpegts: MoteurMpegts, natif: MoteurNatif };

export class Lecteur {
  constructor(video, signaler, delais = {}) {
    this.video = video;
    this.signaler = signaler; // (etat, infos) => void; also 'pistes', 'direct', 'radio'
    this.delais = { ...DELAIS, ...delais };
    this.reprise = new Reprise(this.delais);
    this.surveillance = new Surveillance(this.delais);
    this.moteur = null;
    // Stands for the engine while none is in hand: the element alone.
    this.aucun_moteur = new Moteur({ video, signaler: () => {} });
    this.chaine = null;
    this.jeton = 0; // stale callbacks of an older stream are ignored
    this.etat = 'arret';
    this._remettre();
    this.minuteur = setInterval(() => this._surveiller(), REGARD);
    video.addEventListener('playing', () => this._en_lecture());
    video.addEventListener('waiting', () => {
      if (this.etat === 'lecture') this._changer('attente', { cause: this.reprise.cause() });
    });
  }

  // Everything that belongs to one viewing of one channel.
  _remettre() {
    this.reprise.remettre();
    this.surveillance.remettre();
    this.a_joue = false; // frames have moved since the click
    this.recuperations = 0; // decoding failures, apart from network ones
    this.temps_recuperation = 0;
    this.direct = { direct: false, en_retard: false };
    this.radio = false;
  }

  jouer(chaine) {
    this.arreter();
    const jeton = ++this.jeton;
    this.chaine = chaine;
    if (chaine.genre === 'aucun' || chaine.genre === 'page') {
      this._changer('impossible', chaine_illisible(chaine));
      return;
    }
    this._changer('chargement');
    this._lancer(jeton);
  }

  reessayer() {
    if (this.chaine) this.jouer(this.chaine);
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

  pistes() {
    return this._moteur().pistes();
  }

  choisir_qualite(id) {
    this.moteur?.choisir_qualite(id);
  }

  choisir_audio(id) {
    this.moteur?.choisir_audio(id);
  }

  choisir_sous_titres(id) {
    this.moteur?.choisir_sous_titres(id);
  }

  // Back to the live edge after a pause or a stall.
  revenir_au_direct() {
    const v = this.video;
    const { bord, retour } = this._moteur().bord_direct();
    const cible = bord - retour;
    if (Number.isFinite(cible)) v.currentTime = Math.max(0, cible);
    v.play().catch(() => {});
  }

  _moteur() {
    return this.moteur || this.aucun_moteur;
  }

  // The one place that turns an address into the relay path that fetches it.
  _relayer(adresse) {
    const c = this.chaine;
    return via_relais(adresse, false, { agent: c?.agent, referent: c?.referent });
  }

  _chemin() {
    return this._relayer(this.chaine.url);
  }

  // ---- Engines --------------------------------------------------------------

  _lancer(jeton) {
    const c = this.chaine;
    if (c.genre === 'dash' || c.genre === 'natif') this._demarrer_moteur(c.genre, jeton);
    else if (c.genre === 'ts') this._demarrer_moteur('mpegts', jeton);
    else if (/\.m3u8?$/i.test(c.url.split(/[?#]/)[0])) this._demarrer_moteur('hls', jeton);
    else this._deviner(jeton, false);
  }

  // An address that does not say what it is: the relay's answer does. Once
  // hls.js could not read it as a list, only MPEG-TS or the element remain.
  async _deviner(jeton, apres_liste) {
    const s = await sonder(this._chemin());
    if (jeton !== this.jeton) return;
    let genre = 'hls';
    if (/mp2t|mpeg-?ts/.test(s.type)) genre = 'mpegts';
    else if (apres_liste) genre = 'natif';
    else if (/dash\+xml/.test(s.type)) genre = 'dash';
    else if (/^(audio|video)\//.test(s.type) && !/mpegurl/.test(s.type)) genre = 'natif';
    this._demarrer_moteur(genre, jeton);
  }

  _demarrer_moteur(genre, jeton) {
    const moteur = new MOTEURS[genre]({
      video: this.video,
      url: this.chaine.url,
      relayer: (adresse) => this._relayer(adresse),
      signaler: (evenement, infos) => {
        if (jeton === this.jeton) this._rapport(jeton, evenement, infos);
      },
    });
    this.moteur = moteur; // before it starts: it may hand over at once
    moteur.lancer();
  }

  // Lets go of the engine of the channel in hand, if any.
  _liberer_moteur() {
    const m = this.moteur;
    this.moteur = null;
    m?.liberer();
  }

  // What an engine reports (see moteur.js).
  _rapport(jeton, evenement, infos) {
    switch (evenement) {
      case 'pistes':
        return this.signaler('pistes', {});
      case 'geste':
        return this._changer('geste');
      case 'echec':
        return this._echec(jeton, infos);
      case 'media':
        return this._recuperer_media(jeton, infos.reprendre || (() => this._relancer(jeton)));
      case 'saut':
        if (this.reprise.sauter()) return infos.sauter();
        return this._echec_reseau(jeton, infos.chemin, infos.statut, infos.delai);
      case 'reseau':
        return this._echec_reseau(jeton, infos.chemin, infos.statut, infos.delai);
      case 'coupure':
        return this._reprendre(jeton, ERREURS.bloque);
      case 'incident':
        return this.reprise.incident(infos.statut);
      case 'ceder':
        this._liberer_moteur();
        if (infos.natif) return this._demarrer_moteur('natif', jeton);
        return this._deviner(jeton, true);
    }
  }

  // ---- State ----------------------------------------------------------------

  _changer(etat, infos = {}) {
    this.etat = etat;
    if (etat === 'lecture') this.surveillance.en_lecture();
    this.signaler(etat, infos);
  }

  _en_lecture() {
    if (this.etat === 'chargement' || this.etat === 'attente' || this.etat === 'geste') {
      this.a_joue = true;
      this._changer('lecture');
    }
  }

  _echec(jeton, infos) {
    if (jeton !== this.jeton) return;
    this._liberer_moteur();
    this.jeton++;
    this.reprise.annuler();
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
      const principale = chemin.endsWith(this._chemin());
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

  // Asks the stream again later; gives up with `raison` once the outage
  // has lasted too long.
  _reprendre(jeton, raison) {
    if (jeton !== this.jeton || this.reprise.prevue) return;
    const relancer = () => {
      if (jeton === this.jeton) this._relancer(jeton);
    };
    if (!this.reprise.demander(raison, relancer)) return this._echec(jeton, raison);
    if (this.etat === 'attente') this._changer('attente', { cause: 'reconnexion' });
  }

  _relancer(jeton) {
    this.surveillance.relancee();
    this.reprise.relancee();
    if (this.moteur?.reprendre()) return;
    this._liberer_moteur();
    this._lancer(jeton);
  }

  // Decoding failures have their own count, cleared once frames move again.
  _recuperer_media(jeton, reprendre) {
    if (jeton !== this.jeton) return;
    if (this.recuperations++ >= RECUPERATIONS_MEDIA) return this._echec(jeton, ERREURS.media);
    this.temps_recuperation = this.video.currentTime;
    reprendre(this.recuperations);
  }

  // ---- Watching the picture -------------------------------------------------

  _surveiller() {
    if (!this.chaine || this.etat === 'erreur' || this.etat === 'arret' || this.etat === 'impossible') return;
    const v = this.video;
    if (this.surveillance.avance(v)) {
      // Frames move: whatever was lost has come back.
      this.reprise.retablie();
      if (this.recuperations && v.currentTime - this.temps_recuperation > 3) this.recuperations = 0;
      if (this.etat !== 'lecture' && this.etat !== 'geste') {
        this.a_joue = true;
        this._changer('lecture');
      }
    }
    if (this.etat === 'lecture' && this.surveillance.gelee()) {
      this._changer('attente', { cause: this.reprise.cause() });
    }
    if (this.etat === 'attente') {
      const t = apres_le_trou(v.buffered, v.currentTime);
      if (t !== null) v.currentTime = t;
    }
    // Frozen with nothing in flight (no retry pending, no error from the
    // engine): start again, as after a network failure.
    if ((this.etat === 'attente' || this.etat === 'chargement') && !this.reprise.prevue
      && this.surveillance.bloquee(this.etat === 'chargement')) {
      this._reprendre(this.jeton, this.a_joue ? ERREURS.bloque : ERREURS.demarrage);
    }
    if (this.reprise.trop_longue() && this.etat !== 'lecture') {
      this._echec(this.jeton, this.reprise.raison || ERREURS.bloque);
      return;
    }
    this._suivre_direct();
    this._suivre_radio();
  }

  // Live or not, and how far behind the live edge: the seekable range says
  // where the edge is (a live HLS stream has a finite duration).
  _suivre_direct() {
    let direct = false;
    let en_retard = false;
    if (this.etat === 'lecture' || this.etat === 'attente') {
      const m = this._moteur();
      direct = m.en_direct();
      if (direct) {
        const { bord, marge } = m.bord_direct();
        en_retard = Number.isFinite(bord) && bord - this.video.currentTime > marge;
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
}
