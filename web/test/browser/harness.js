// The test-only start page: the pages' main module over the stand-in back end, both
// in reach of the browser tests (window.vmq and window.standIn).
import * as pages from '../../src/main.js';
import { standIn } from '../support/stand-in.js';

window.vmq = pages;
window.standIn = standIn;
document.documentElement.dataset.harness = 'ready';
