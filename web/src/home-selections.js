// Which games the home view shows where, and in what order; plain functions of the
// catalogue, the game states and the moment the view was opened.

import { byRecentUpdate } from './cards.js';
import { releasedRecently } from './format.js';

export const DAY_MS = 86_400_000;
const HERO_MAX = 5;
const HERO_FALLBACK_DAYS = 31;
const CHANGELOG_CHIPS = 3;

const sorted = (games) => [...games].sort(byRecentUpdate);

export function newReleases(games, now) {
  return sorted(games.filter((game) => releasedRecently(game.releaseDate, now)));
}

// {games, isFresh}: the newest releases, else the games updated in the last 31 days.
export function heroGames(games, now) {
  const fresh = newReleases(games, now).slice(0, HERO_MAX);
  if (fresh.length > 0) return { games: fresh, isFresh: true };
  const cutOff = new Date(now - HERO_FALLBACK_DAYS * DAY_MS).toISOString().slice(0, 10);
  const recent = games.filter((game) => game.updatedAt && game.updatedAt.slice(0, 10) >= cutOff);
  return { games: sorted(recent).slice(0, HERO_MAX), isFresh: false };
}

export function updatesReady(games, statusOf) {
  return sorted(games.filter((game) => game.unlocked && statusOf(game.slug) === 'update-available'));
}

export function installedGames(games, statusOf) {
  return sorted(games.filter((game) => ['installed', 'playing'].includes(statusOf(game.slug))));
}

export function lockedByTier(games) {
  return games
    .filter((game) => !game.unlocked)
    .sort((a, b) => a.requiredTier - b.requiredTier || byRecentUpdate(a, b));
}

export function availableContent(games, statusOf, now) {
  return sorted(
    games.filter(
      (game) =>
        game.unlocked && statusOf(game.slug) === 'not-installed' && !releasedRecently(game.releaseDate, now),
    ),
  );
}

// The soonest release still ahead of each game, soonest first.
export function upcomingByGame(entries) {
  const ahead = entries.filter((entry) => entry.secondsUntil > 0).sort((a, b) => a.secondsUntil - b.secondsUntil);
  const seen = new Set();
  return ahead.filter((entry) => {
    if (seen.has(entry.gameSlug)) return false;
    seen.add(entry.gameSlug);
    return true;
  });
}

export function changelogChips(text) {
  return String(text ?? '')
    .split(/\r?\n/)
    .map((line) => line.replace(/^\s*[-*•]\s*/u, '').trim())
    .filter((line) => line !== '')
    .slice(0, CHANGELOG_CHIPS);
}

export function daysAgoLabel(releaseDate, now) {
  if (releaseDate === null || releaseDate === undefined) return '';
  const days = Math.floor((now / 1000 - releaseDate) / 86_400);
  if (days <= 0) return 'Today';
  if (days === 1) return 'Yesterday';
  if (days < 14) return `${days} days ago`;
  return `${Math.floor(days / 7)} weeks ago`;
}
