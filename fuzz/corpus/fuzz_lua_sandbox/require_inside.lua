return require('scripts/inside')
