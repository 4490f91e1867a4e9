// The sidebar: sources (the public list and subscriptions), the fixed
// filters, the groups of the shown source, the list's provenance chip, the
// drawer on narrow screens and the form that adds a list.
import { drapeau, pluriel } from './texte.js';
import { icone } from './icones.js';
import { PUBLIQUE } from './etat.js';
import { $ } from './dom.js';

// Where the list on screen comes from, in words. The public list comes from
// the program; a list of the viewer's own, from its address or from what
// the browser kept of it.
const PROVENANCES = {
  'en ligne': ['Liste en ligne', 'Liste des chaînes téléchargée à l’instant : elle est à jour.', 'ok'],
  cache: ['Liste en cache', 'Liste des chaînes reçue lors d’une visite précédente (téléchargée il y a moins de 6 heures, ou la dernière reçue si la source ne répond pas).', 'moyen'],
  'instantané': ['Liste intégrée', 'Hors ligne : la source des chaînes ne répond pas et aucune liste n’a encore été reçue. Voici la liste livrée avec le programme ; certaines chaînes ont pu changer.', 'hors'],
};
const PROVENANCES_A_SOI = {
  'en ligne': ['Liste à jour', 'Votre liste vient d’être téléchargée depuis son adresse.', 'ok'],
  memoire: ['Liste gardée', 'Votre liste telle que le navigateur l’a gardée lors d’une visite précédente ; elle est actualisée dès que son adresse répond.', 'moyen'],
};

function echapper(t) {
  return t.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

function compte(n) {
  return n ? n.toLocaleString('fr-FR') : '';
}

function element_menu(actif, contenu, n, action, cle, extra = '') {
  const li = document.createElement('li');
  li.innerHTML = `<button class="entree${actif ? ' actif' : ''}"${actif ? ' aria-current="true"' : ''}>${contenu}<span class="n">${n ?? ''}</span></button>${extra}`;
  li.firstChild.onclick = action;
  // Lets the focus find the same entry again after a redraw.
  li.firstChild.dataset.cle = cle;
  return li;
}

export class Cote {
  constructor(magasin, chargement, drapeaux) {
    this.m = magasin;
    this.chargement = chargement;
    this.drapeaux = drapeaux;
    $('tiroir-bouton').onclick = () => {
      if ($('app').classList.contains('tiroir-ouvert')) this.fermer_tiroir();
      else this.ouvrir_tiroir();
    };
    this._formulaire();
  }

  // On narrow screens the sidebar is a drawer over the page: while it is
  // open, the arrows stay in it.
  ouvrir_tiroir() {
    $('app').classList.add('tiroir-ouvert');
    $('cote').dataset.piege = '';
    $('tiroir-bouton').setAttribute('aria-expanded', 'true');
    ($('cote').querySelector('.entree.actif') || $('cote').querySelector('button'))?.focus();
  }

  fermer_tiroir() {
    const ouvert = $('app').classList.contains('tiroir-ouvert');
    $('app').classList.remove('tiroir-ouvert');
    delete $('cote').dataset.piege;
    $('tiroir-bouton').setAttribute('aria-expanded', 'false');
    return ouvert;
  }

  // Redraws the sidebar; the entry that had the focus keeps it.
  afficher() {
    const s = this.m.source_vue();
    this.garder_focus(() => {
      this.afficher_sources();
      this.afficher_filtres(s);
      this.afficher_groupes(s);
      this.afficher_provenance();
    });
  }

  garder_focus(redessiner) {
    const a = document.activeElement;
    const cle = a && $('cote').contains(a) ? a.dataset.cle : null;
    redessiner();
    if (cle && !$('cote').contains(document.activeElement)) {
      for (const b of $('cote').querySelectorAll('[data-cle]')) if (b.dataset.cle === cle) return b.focus();
    }
  }

  afficher_sources() {
    const m = this.m;
    const ul = $('sources');
    const p = m.source(PUBLIQUE);
    const items = [element_menu(m.vue.source === PUBLIQUE && !m.transversale(), `${icone('globe')}<span class="libelle">Liste publique</span>`,
      compte(m.visibles(p).length), () => m.changer_vue({ source: PUBLIQUE, filtre: 'toutes' }), 's:' + PUBLIQUE)];
    for (const a of m.abonnements) {
      const s = m.source(a.id);
      s.nom = a.nom;
      const extra = `<span class="actions-source">
        <button class="icone-seule petit" data-action="rafraichir" aria-label="Actualiser « ${echapper(a.nom)} »" title="Actualiser">${icone('actualiser')}</button>
        <button class="icone-seule petit" data-action="retirer" aria-label="Retirer « ${echapper(a.nom)} »" title="Retirer">${icone('fermer')}</button></span>`;
      const li = element_menu(m.vue.source === a.id && !m.transversale(), `${icone('liste')}<span class="libelle"></span>`,
        s.etat === 'erreur' ? '!' : compte(m.visibles(s).length), () => m.changer_vue({ source: a.id, filtre: 'toutes' }), 's:' + a.id, extra);
      li.className = 'abonnement';
      li.querySelector('.libelle').textContent = a.nom;
      li.querySelector('.entree').title = a.url;
      const r = li.querySelector('[data-action=rafraichir]');
      r.dataset.cle = 'r:' + a.id;
      r.onclick = async () => {
        const ok = await this.chargement.telecharger(s);
        if (ok) m.annoncer(`Liste « ${a.nom} » actualisée : ${pluriel(s.chaines.length, 'chaîne', 'chaînes')}.`);
      };
      const x = li.querySelector('[data-action=retirer]');
      x.dataset.cle = 'x:' + a.id;
      x.onclick = () => this.chargement.retirer(a.id);
      items.push(li);
    }
    ul.replaceChildren(...items);
  }

  afficher_filtres(s) {
    const m = this.m;
    const f = m.vue.filtre;
    $('filtres').replaceChildren(
      element_menu(f === 'toutes', `${icone('tv')}<span class="libelle">Toutes les chaînes</span>`,
        compte(m.visibles(s).length), () => m.changer_vue({ filtre: 'toutes', source: m.vue.source }), 'f:toutes'),
      element_menu(f === 'favoris', `${icone('etoile_pleine', 'or')}<span class="libelle">Favoris</span>`,
        m.favoris.length || '', () => m.changer_vue({ filtre: 'favoris' }), 'f:favoris'),
      element_menu(f === 'recents', `${icone('horloge')}<span class="libelle">Vues récemment</span>`,
        m.recents.length || '', () => m.changer_vue({ filtre: 'recents' }), 'f:recents'),
      element_menu(false, `${icone('enregistrer', 'rouge')}<span class="libelle">Enregistrements</span>`,
        m.enregistrees?.size || '', () => this.ouvrir_enregistrements?.(), 'f:enregistrements'),
    );
  }

  afficher_groupes(s) {
    const m = this.m;
    $('groupes-titre').hidden = !s.groupes.length;
    const frag = document.createDocumentFragment();
    // With channels out of service hidden, the counts are those left.
    const comptes = m.comptes_groupes(s);
    for (const g of s.groupes.slice(0, 2000)) {
      const marque = g.pays
        ? (this.drapeaux ? `<span class="drapeau" aria-hidden="true">${drapeau(g.pays)}</span>` : `<span class="code-pays" aria-hidden="true">${g.pays}</span>`)
        : '<span class="code-pays vide" aria-hidden="true"></span>';
      const n = comptes ? comptes.get(g.nom) || 0 : g.n;
      const li = element_menu(m.vue.filtre === 'g:' + g.nom, `${marque}<span class="libelle"></span>`, n.toLocaleString('fr-FR'),
        () => m.changer_vue({ filtre: 'g:' + g.nom, source: m.vue.source }), 'g:' + g.nom);
      li.querySelector('.libelle').textContent = g.titre;
      if (g.titre !== g.nom) li.firstChild.title = g.nom;
      frag.append(li);
    }
    $('groupes').replaceChildren(frag);
  }

  // The chip speaks of the list on screen (none for favourites and recents,
  // which mix lists).
  afficher_provenance() {
    const el = $('provenance');
    const s = this.m.source_vue();
    const p = this.m.transversale() ? null : (s.id === PUBLIQUE ? PROVENANCES : PROVENANCES_A_SOI)[s.provenance];
    if (!p) {
      el.hidden = true;
      return;
    }
    const detail = s.id !== PUBLIQUE && s.erreur ? `${p[1]} Dernière actualisation impossible : ${s.erreur.titre}` : p[1];
    el.hidden = false;
    el.className = `provenance ${p[2]}`;
    el.textContent = p[0];
    el.title = detail;
    el.setAttribute('aria-label', `${p[0]} : ${detail}`);
    // No tooltips on a touch screen: a tap says it.
    el.onclick = () => this.m.annoncer(`${p[0]} : ${detail}`);
  }

  _formulaire() {
    const ouvrir = (oui) => {
      $('ajout').hidden = !oui;
      $('ajout-ouvrir').hidden = oui;
      $('ajout-ouvrir').setAttribute('aria-expanded', String(oui));
      $('ajout-message').textContent = '';
      if (oui) $('ajout-url').focus();
    };
    $('ajout-ouvrir').innerHTML = `${icone('plus')}Ajouter une liste`;
    $('ajout-ouvrir').onclick = () => ouvrir(true);
    $('ajout-annuler').onclick = () => ouvrir(false);
    $('ajout').addEventListener('keydown', (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        ouvrir(false);
        $('ajout-ouvrir').focus();
      }
    });
    $('ajout').addEventListener('submit', async (e) => {
      e.preventDefault();
      const url = $('ajout-url').value.trim();
      const msg = $('ajout-message');
      msg.className = 'ajout-message';
      if (!/^https?:\/\/[^/\s]+/i.test(url)) {
        msg.textContent = 'Entrez une adresse complète qui commence par http:// ou https://.';
        $('ajout-url').focus();
        return;
      }
      msg.className = 'ajout-message attente';
      msg.textContent = 'Téléchargement de la liste…';
      $('ajout-valider').disabled = true;
      const r = await this.chargement.ajouter(url, $('ajout-nom').value.trim());
      $('ajout-valider').disabled = false;
      if (r.erreur) {
        msg.className = r.erreur.startsWith('Cette liste fait') ? 'ajout-message' : 'ajout-message erreur';
        msg.textContent = r.erreur;
        return;
      }
      $('ajout-url').value = '';
      $('ajout-nom').value = '';
      ouvrir(false);
    });
  }
}
