// SPDX-License-Identifier: MIT
// An empty shared library: what loading and unloading cost at the least.
