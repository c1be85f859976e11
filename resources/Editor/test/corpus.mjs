// The shared corpora sit beside the project (or beside the folder of its work trees).
import { existsSync, readdirSync } from 'node:fs';

export const corpus = [process.env.VELT_CORPORA, '../../../../shared/corpora/', '../../../../../shared/corpora/']
  .filter(Boolean)
  .map((p) => new URL('rust-book/', p.startsWith('/') ? new URL(`file://${p.replace(/\/?$/, '/')}`) : new URL(p, import.meta.url)))
  .find((u) => existsSync(u));

export function corpusFiles() {
  if (!corpus) return [];
  return readdirSync(corpus).filter((f) => f.endsWith('.md')).sort();
}
