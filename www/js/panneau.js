// The player panel: the one place that shows playback state — the picture,
// its veil (loading, error, « Réessayer »), the controls, the channel card
// under the picture and, in full screen, the banner shown on each zap.
import { Lecteur } from './lecteur.js';
import { MenuPistes } from './menu_pistes.js';
import { suivre_etat_lecture } from './etat_lecture.js';
import { marque } from './m3u.js';
import { initiales, drapeau, nom_pays } from './texte.js';
import { lire, ecrire } from './stockage.js';
import { icone } from './icones.js';
import { badge } from './vue_liste.js';
import { $ } from './dom.js';

export class Panneau {
  // `delais`: the player's time limits, when not its own (lecteur.js).
  constructor(magasin, logos, drapeaux, delais = {}) {
    this.m = magasin;
    this.logos = logos;
    this.drapeaux = drapeaux;
    this.video = $('video');
    this.lecteur = new Lecteur(this.video, (etat, infos) => this._signal(etat, infos), delais);
    // Waiting, live badge and radio screen, over the picture.
    this.etat_lecture = suivre_etat_lecture($('ecran'), this.lecteur, (img, url) => logos.poser(img, url), $('commandes').querySelector('.espaceur'));
    this.pistes = new MenuPistes(this.lecteur, $('b-pistes'));
    this.minuteurs = { commandes: 0, bandeau: 0 };
    // What the guide says is on now, for the banner; set by the guide.
    this.programme_maintenant = () => '';
    this._commandes();
    magasin.ecouter('jouer', ({ chaine }) => {
      this.lecteur.jouer(chaine);
      document.title = `${chaine.nom} · KOVA IPTV`;
      this.afficher_fiche();
      this.bandeau(chaine);
    });
    magasin.ecouter('favoris', () => this.afficher_fiche());
    this._maj_son();
    this._signal('arret', {});
  }

  get etat() {
    return this.lecteur.etat;
  }

  // A channel is on screen (even paused or failing).
  regarde() {
    return !!this.m.courant && this.lecteur.etat !== 'arret';
  }

  plein_ecran_actif() {
    return !!document.fullscreenElement;
  }

  // In full screen the channel list can come over the picture (OK key).
  liste_en_plein_ecran() {
    return this.plein_ecran_actif() && $('app').classList.contains('liste-en-plein');
  }

  montrer_liste_plein_ecran(oui) {
    $('app').classList.toggle('liste-en-plein', oui);
    if (!oui && $('colonne').contains(document.activeElement)) document.activeElement.blur();
  }

  // `lecture`: true to play, false to pause, nothing to switch.
  basculer_lecture(lecture = this.video.paused) {
    if (!this.m.courant) return;
    if (this.lecteur.etat === 'erreur') return this.lecteur.reessayer();
    if (lecture) this.video.play().catch(() => {});
    else this.video.pause();
  }

  basculer_muet() {
    const v = this.video;
    v.muted = !v.muted;
    if (!v.muted && v.volume === 0) v.volume = 0.5;
  }

  plein_ecran() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    // The whole page goes full screen so that the channel list can come
    // over the picture; the style leaves only the picture.
    else $('app').requestFullscreen?.().catch(() => {});
  }

  // Number, name, logo and the programme on now, for a few seconds.
  bandeau(c) {
    const b = $('bandeau');
    b.querySelector('.num').textContent = c.numero;
    b.querySelector('.nom').textContent = c.nom;
    b.querySelector('.initiales').textContent = initiales(c.nom);
    this.logos.poser(b.querySelector('img'), c.logo);
    const maintenant = this.programme_maintenant(c) || '';
    b.querySelector('.maintenant').textContent = maintenant;
    b.hidden = false;
    clearTimeout(this.minuteurs.bandeau);
    this.minuteurs.bandeau = setTimeout(() => (b.hidden = true), 4000);
  }

  afficher_fiche() {
    const f = $('fiche');
    const c = this.m.courant;
    if (!c) {
      f.innerHTML = '';
      return;
    }
    const avait_focus = f.contains(document.activeElement);
    const fav = this.m.est_favori(c);
    const pays = c.pays ? `${this.drapeaux ? drapeau(c.pays) + ' ' : ''}${nom_pays(c.pays) || c.pays}` : '';
    f.innerHTML = `<div class="logo grand-logo"><img alt="" hidden><span class="initiales"></span></div>
      <div class="fiche-texte"><h1><span class="num"></span> <span class="nom"></span></h1><p class="sous"></p><p class="marques"></p></div>
      <button class="etoile-fiche${fav ? ' active' : ''}" aria-pressed="${fav}">${icone(fav ? 'etoile_pleine' : 'etoile')}<span>${fav ? 'Favori' : 'Ajouter aux favoris'}</span></button>`;
    f.querySelector('.initiales').textContent = initiales(c.nom);
    this.logos.poser(f.querySelector('img'), c.logo);
    f.querySelector('.num').textContent = c.numero;
    f.querySelector('.nom').textContent = c.nom;
    f.querySelector('h1').title = c.nom;
    f.querySelector('.sous').textContent = [this.m.titre_groupe(c), pays].filter((x, i, t) => x && t.indexOf(x) === i).join(' · ');
    const m = f.querySelector('.marques');
    for (const k of c.marques) {
      const { court, titre } = marque(k);
      m.append(badge(court, titre, 'marque'));
    }
    f.querySelector('.etoile-fiche').onclick = () => this.m.basculer_favori(c);
    if (avait_focus) f.querySelector('.etoile-fiche').focus();
  }

  _signal(etat, infos) {
    this.etat_lecture(etat, infos);
    // What playing showed of the channel (its check's state follows).
    if ((etat === 'lecture' || etat === 'erreur') && this.m.courant)
      this.m.emettre('etat_lecture', { etat, infos, chaine: this.m.courant, hauteur: this.video.videoHeight });
    if (etat === 'direct' || etat === 'radio') return;
    const voile = $('voile');
    $('ecran').dataset.etat = etat;
    if (etat === 'pistes') return this.pistes.mettre_a_jour();
    const nom = this.m.courant ? this.m.courant.nom : '';
    switch (etat) {
      case 'arret':
        voile.innerHTML = `<div class="accueil">${icone('tv', 'grand')}<p>Choisissez une chaîne dans la liste.</p><p class="petit astuce-clavier">Flèches pour changer de chaîne, <kbd>Entrée</kbd> pour lire, <kbd>/</kbd> pour chercher.</p></div>`;
        break;
      case 'chargement':
        voile.innerHTML = `<div class="rouet" aria-hidden="true"></div><p class="petit"></p>`;
        voile.querySelector('p').textContent = `Connexion à ${nom}…`;
        break;
      case 'attente':
      case 'lecture':
        voile.innerHTML = '';
        break;
      case 'geste':
        voile.innerHTML = `<button class="reprendre" id="reprendre">${icone('lecture')}<span></span></button>`;
        voile.querySelector('span').textContent = `Lire ${nom}`;
        $('reprendre').onclick = () => this.video.play().catch(() => {});
        break;
      case 'erreur':
      case 'impossible':
        this._message(voile, etat, infos);
        break;
    }
    this._maj_bouton_lecture();
    if (etat !== 'lecture' && etat !== 'attente') this.pistes.cacher();
  }

  _message(voile, etat, infos) {
    voile.innerHTML = `<div class="message ${etat}" role="alert">${icone(etat === 'erreur' ? 'alerte' : 'info', 'grand')}
      <p class="titre"></p><p class="detail"></p><div class="actions"></div></div>`;
    voile.querySelector('.titre').textContent = infos.titre;
    voile.querySelector('.detail').textContent = infos.detail || '';
    const actions = voile.querySelector('.actions');
    if (etat === 'erreur') {
      const b = document.createElement('button');
      b.className = 'principal';
      b.innerHTML = `${icone('actualiser')}Réessayer`;
      b.onclick = () => this.lecteur.reessayer();
      actions.append(b);
    }
    if (infos.lien && /^https?:/i.test(infos.lien)) {
      const a = document.createElement('a');
      a.className = etat === 'impossible' ? 'bouton principal' : 'bouton';
      a.href = infos.lien;
      a.target = '_blank';
      a.rel = 'noopener noreferrer';
      a.innerHTML = `${icone('lien')}${etat === 'impossible' ? 'Ouvrir la page' : 'Ouvrir l’adresse d’origine'}`;
      actions.append(a);
    }
  }

  // Full screen is the picture: whatever had the focus (the button that
  // asked for it, the list) lets go, so that OK brings the list and the
  // arrows zap, as on a set-top box; leaving gives the focus back.
  _plein_ecran_change(reveiller) {
    const plein = !!document.fullscreenElement;
    const a = document.activeElement;
    if (plein) {
      this.focus_avant = a;
      if (a === $('b-plein') || !$('ecran').contains(a)) a?.blur?.();
      // Back (Escape) stays the page's: it closes the list over the picture first.
      navigator.keyboard?.lock?.(['Escape']).catch(() => {});
      if (this.m.courant) this.bandeau(this.m.courant);
    } else {
      this.montrer_liste_plein_ecran(false);
      if (this.focus_avant?.isConnected && document.activeElement === document.body) this.focus_avant.focus({ preventScroll: true });
    }
    $('b-plein').setAttribute('aria-label', plein ? 'Quitter le plein écran (F)' : 'Plein écran (F)');
    $('b-plein').title = plein ? 'Quitter le plein écran (F)' : 'Plein écran (F)';
    reveiller();
  }

  _maj_bouton_lecture() {
    const b = $('b-lecture');
    const pause = !this.video.paused && !!this.m.courant;
    b.innerHTML = icone(pause ? 'pause' : 'lecture');
    b.setAttribute('aria-label', pause ? 'Pause' : 'Lecture');
    b.title = pause ? 'Pause (Espace)' : 'Lecture (Espace)';
  }

  _maj_son() {
    const v = this.video;
    const muet = v.muted || v.volume === 0;
    const texte = muet ? 'Remettre le son (M)' : 'Couper le son (M)';
    $('b-muet').innerHTML = icone(muet ? 'muet' : 'son');
    $('b-muet').setAttribute('aria-label', texte);
    $('b-muet').title = texte;
    $('volume').value = String(v.muted ? 0 : v.volume);
    $('volume').style.setProperty('--niveau', `${(v.muted ? 0 : v.volume) * 100}%`);
  }

  _commandes() {
    const v = this.video;
    $('b-vignette').innerHTML = icone('vignette');
    $('b-plein').innerHTML = icone('plein_ecran');
    v.volume = lire('volume', 1);
    v.muted = lire('muet', false);
    v.addEventListener('volumechange', () => {
      ecrire('volume', v.volume);
      ecrire('muet', v.muted);
      this._maj_son();
    });
    v.addEventListener('play', () => this._maj_bouton_lecture());
    v.addEventListener('pause', () => this._maj_bouton_lecture());
    $('b-lecture').onclick = () => this.basculer_lecture();
    $('b-muet').onclick = () => this.basculer_muet();
    $('volume').oninput = (e) => {
      v.volume = Number(e.target.value);
      v.muted = v.volume === 0;
    };
    $('b-plein').onclick = () => this.plein_ecran();
    $('b-vignette').onclick = async () => {
      try {
        if (document.pictureInPictureElement) await document.exitPictureInPicture();
        else await v.requestPictureInPicture();
      } catch {
        this.m.annoncer('L’image dans l’image n’est pas disponible pour ce flux.');
      }
    };
    if (!document.pictureInPictureEnabled) $('b-vignette').hidden = true;
    v.addEventListener('dblclick', () => this.plein_ecran());
    v.addEventListener('click', () => this.basculer_lecture());
    // In full screen the controls hide after a moment without moving the
    // mouse, unless the remote's focus is on them.
    const ecran = $('ecran');
    const reveiller = () => {
      ecran.classList.remove('calme');
      clearTimeout(this.minuteurs.commandes);
      this.minuteurs.commandes = setTimeout(() => {
        if (document.fullscreenElement && this.lecteur.etat === 'lecture' && !ecran.contains(document.activeElement)) ecran.classList.add('calme');
      }, 3000);
    };
    ecran.addEventListener('pointermove', reveiller);
    ecran.addEventListener('focusin', reveiller);
    ecran.addEventListener('focusout', reveiller);
    document.addEventListener('fullscreenchange', () => this._plein_ecran_change(reveiller));
  }
}
