// Track names in French from the languages streams give, run by node.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { piste, nommer_pistes, piste_preferee } from '../../www/js/langues.js';

const noms = (brutes) => nommer_pistes(brutes.map(piste));

test('une piste porte le nom français de sa langue, quoi que le flux l’appelle', () => {
  for (const [brutes, attendus] of [
    // Codes of two and three letters (ISO 639-1, 639-2/B and /T), any case.
    [[{ langue: 'fr', nom: 'audio_0' }, { langue: 'ger', nom: 'audio_2' }, { langue: 'ENG', nom: 'Track 3' }], ['Français', 'Allemand', 'Anglais']],
    // Audio description, from the stream's flag or from its name; the local codes of French TV.
    [[{ langue: 'fra', description: true }, { langue: 'fr', nom: 'AD' }, { langue: 'qaa' }, { langue: 'qad' }],
      ['Français (audiodescription) 1', 'Français (audiodescription) 2', 'Version originale', 'Audiodescription']],
    // Two of one language: their region, then their own name, else a number.
    [[{ langue: 'en-US' }, { langue: 'en-GB' }, { langue: 'de', nom: 'Stéréo' }, { langue: 'de', nom: '5.1' }, { langue: 'it' }, { langue: 'it' }],
      ['Anglais américain', 'Anglais britannique', 'Allemand – Stéréo', 'Allemand – 5.1', 'Italien 1', 'Italien 2']],
    // No language: a name that says something, else « Piste n ».
    [[{ langue: 'und', nom: 'Commentaires' }, { nom: 'audio_1' }, { langue: 'xx' }], ['Commentaires', 'Piste 2', 'Piste 3']],
    // Subtitles for the deaf and forced ones.
    [[{ langue: 'fr' }, { langue: 'fr', malentendants: true }, { langue: 'en', nom: 'English SDH' }, { langue: 'es', force: true }],
      ['Français', 'Français (sourds et malentendants)', 'Anglais (sourds et malentendants)', 'Espagnol (forcés)']],
  ]) {
    assert.deepEqual(noms(brutes), attendus, JSON.stringify(brutes));
  }
});

test('la langue choisie se retrouve sur la chaîne suivante, avec son genre si elle l’a', () => {
  const pistes = [{ langue: 'fr' }, { langue: 'fr', description: true }, { langue: 'de-DE' }, { langue: 'en', malentendants: true }].map(piste);
  for (const [choix, attendu] of [
    [{ langue: 'fr' }, 0],
    [{ langue: 'fr', description: true }, 1],
    [{ langue: 'de' }, 2], // the same language, another region
    [{ langue: 'en' }, 3], // the same language, another kind
    [{ langue: 'it' }, -1],
    [undefined, -1],
  ]) {
    assert.equal(piste_preferee(pistes, choix), attendu, JSON.stringify(choix));
  }
});
