// The channel checks in the channel column: « Vérifier les chaînes » for the
// source shown, the progress bar of the check under way (« 412 chaînes sur
// 2 059 vérifiées », « Arrêter »), its summary once it ends, and the filter
// « Masquer les chaînes hors service » of the source, remembered.
import { texte_progression, texte_resume } from './verification.js';
import { $ } from './dom.js';
import { icone } from './icones.js';

const JOUR = 86400;

export class VueVerification {
  constructor(magasin, verification) {
    this.m = magasin;
    this.v = verification;
    $('verif-lancer').onclick = () => {
      const s = magasin.source_vue();
      this.v.fin_suivie = false;
      this.v.demarrer(s, this._toutes_recentes(s));
    };
    $('verif-arreter').onclick = () => this.v.arreter();
    $('verif-masquer').onclick = () => magasin.basculer_masquer(magasin.vue.source);
    // On a phone only the icons show; the words stay their names.
    $('verif-lancer').insertAdjacentHTML('afterbegin', icone('verifier'));
    $('verif-masquer').insertAdjacentHTML('afterbegin', icone('filtre'));
    $('verif-resume-fermer').onclick = () => {
      this.v.fin_suivie = false;
      this.afficher();
    };
    for (const e of ['verification', 'vue', 'source', 'masquer']) magasin.ecouter(e, () => this.afficher());
  }

  // Every channel of the source has a verdict younger than a day: the button
  // then asks for them all again.
  _toutes_recentes(s) {
    const maintenant = Date.now() / 1000;
    return s.chaines.length > 0 && s.chaines.every((c) => maintenant - (this.m.verdict(c)?.quand || 0) < JOUR);
  }

  afficher() {
    const m = this.m;
    const s = m.source_vue();
    const p = this.v.progression;
    // Favourites and recents mix sources: nothing to check as one.
    $('verif').hidden = $('verif-actions').hidden = m.transversale();
    const en_cours = p?.etat === 'en cours';
    const b = $('verif-lancer');
    b.disabled = en_cours || s.etat !== 'pret' || !s.chaines.length;
    b.querySelector('.verif-mot').textContent = this._toutes_recentes(s) ? 'Vérifier à nouveau' : 'Vérifier les chaînes';
    b.title = this._toutes_recentes(s)
      ? 'Toutes ces chaînes ont été vérifiées il y a moins d’un jour : les vérifier toutes à nouveau.'
      : 'Vérifier en arrière-plan quelles chaînes de cette liste fonctionnent (celles vérifiées il y a moins d’un jour sont gardées).';
    $('verif-masquer').setAttribute('aria-pressed', String(m.hors_service_masquees(s.id)));

    $('verif-progression').hidden = !en_cours;
    if (en_cours) {
      const barre = $('verif-barre');
      barre.max = Math.max(1, p.total);
      barre.value = p.verifiees;
      // The check may belong to another source than the one shown.
      $('verif-texte').textContent = texte_progression(p) + (p.source !== s.id && p.nom ? ` (${p.nom})` : '');
    }
    const resume = $('verif-resume');
    resume.hidden = en_cours || !p || !this.v.fin_suivie;
    if (!resume.hidden) $('verif-resume-texte').textContent = texte_resume(p);
  }
}
