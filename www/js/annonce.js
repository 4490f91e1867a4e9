// Short notices at the bottom of the page, with an optional action (« Annuler »).
export class Annonces {
  constructor(magasin, el = document.getElementById('annonce')) {
    this.el = el;
    this.minuteur = 0;
    magasin.ecouter('annonce', ({ texte, action, rappel }) => this.montrer(texte, action, rappel));
  }

  montrer(texte, action, rappel) {
    const el = this.el;
    el.replaceChildren(texte);
    if (action) {
      const b = document.createElement('button');
      b.textContent = action;
      b.onclick = () => {
        el.hidden = true;
        rappel();
      };
      el.append(b);
    }
    el.hidden = false;
    clearTimeout(this.minuteur);
    this.minuteur = setTimeout(() => (el.hidden = true), action ? 7000 : 3500);
  }
}
