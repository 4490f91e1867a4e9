// A clock that moves only when a test says so; timers that fall due fire in
// order as it moves, each at its own time. Same shape as www/js/horloge.js.
export function fausse_horloge() {
  let t = 0;
  let suivant = 1;
  const minuteurs = new Map();
  return {
    maintenant: () => t,
    plus_tard(f, ms) {
      minuteurs.set(suivant, { quand: t + ms, f });
      return suivant++;
    },
    annuler: (id) => minuteurs.delete(id),
    en_attente: () => minuteurs.size,
    avancer(ms) {
      const fin = t + ms;
      for (;;) {
        const [id, m] = [...minuteurs].sort((a, b) => a[1].quand - b[1].quand)[0] || [];
        if (!m || m.quand > fin) break;
        minuteurs.delete(id);
        t = m.quand;
        m.f();
      }
      t = fin;
    },
  };
}
