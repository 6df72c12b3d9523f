// The calendar view's controller: the site's release calendar, asked for each time
// the view opens and drawn by calendar-markup.js.

import { getCalendar } from './bridge.js';
import { setCalendarCache } from './calendar-labels.js';
import { calendarBodyHtml, calendarMessageHtml, calendarPageHtml } from './calendar-markup.js';
import { withTimeLimit } from './time-limit.js';
import { isCurrentView, viewGeneration } from './view-life.js';

const ignore = () => {};

// A cover that cannot be loaded gives way to the title on the slug's colour.
function bindCoverFallbacks(container) {
  for (const image of container.querySelectorAll('img.cal-cover')) {
    image.addEventListener('error', () => {
      image.hidden = true;
      image.nextElementSibling.hidden = false;
    });
  }
}

export function renderCalendar(container) {
  const taken = viewGeneration();
  container.scrollTop = 0;
  container.innerHTML = calendarPageHtml(calendarMessageHtml('Loading calendar…'));

  const request = getCalendar();
  // The home view and the game page read the cache, so a reply refreshes it even
  // after the user has left the calendar.
  request.then(setCalendarCache, ignore);
  withTimeLimit(request).then(
    (entries) => {
      if (!isCurrentView(taken)) return;
      container.innerHTML = calendarPageHtml(calendarBodyHtml(entries));
      bindCoverFallbacks(container);
    },
    () => {
      if (!isCurrentView(taken)) return;
      container.innerHTML = calendarPageHtml(calendarMessageHtml("Couldn't load the calendar. Try Refresh."));
    },
  );
}
